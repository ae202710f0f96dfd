; The Windows installer (NSIS). scripts/windows.sh stages the files and
; makes it:
;   makensis -DVERSION=1.4 -DSTAGE=folder -DLISTS=folder -DOUTFILE=setup.exe installer.nsi
; STAGE holds what is installed; LISTS holds install.nsh and remove.nsh, one
; line per file, so the uninstaller removes exactly what was installed and
; never a file the user put in the folder.
; It installs for the current user, without administrator rights, into
; %LOCALAPPDATA%\Programs\Varnel's Deskew; /S installs silently and
; /D=folder (last on the command line) chooses the folder.

; The program is 64-bit only, and so is the installer (a 64-bit Wine runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"

!define APPNAME "Varnel's Deskew"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\varndeskew"

Name "${APPNAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APPNAME}"
InstallDirRegKey HKCU "${UNINSTKEY}" "InstallLocation"

!define MUI_ABORTWARNING
!ifdef ICON
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!endif
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Install"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  !include "${LISTS}\install.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${APPNAME}"
!ifdef WINDOW
  CreateShortcut "$SMPROGRAMS\${APPNAME}\${APPNAME}.lnk" "$INSTDIR\varndeskew.exe"
!endif
  CreateShortcut "$SMPROGRAMS\${APPNAME}\${APPNAME} help.lnk" "$INSTDIR\varndeskew help.html"
  ; The console program wants a prompt: one opens in the program's folder.
  CreateShortcut "$SMPROGRAMS\${APPNAME}\${APPNAME} console.lnk" "$SYSDIR\cmd.exe" \
    '/k cd /d "$INSTDIR" && varndeskew-cli --help'
  CreateShortcut "$SMPROGRAMS\${APPNAME}\Uninstall ${APPNAME}.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKCU "${UNINSTKEY}" "DisplayName" "${APPNAME}"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTKEY}" "Publisher" "the ${APPNAME} developers"
  WriteRegStr HKCU "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  !include "${LISTS}\remove.nsh"
  Delete "$INSTDIR\uninstall.exe"
  ; Folders go only when empty: a file of the user's stays, and so does
  ; its folder.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${APPNAME}\${APPNAME}.lnk"
  Delete "$SMPROGRAMS\${APPNAME}\${APPNAME} help.lnk"
  Delete "$SMPROGRAMS\${APPNAME}\${APPNAME} console.lnk"
  Delete "$SMPROGRAMS\${APPNAME}\Uninstall ${APPNAME}.lnk"
  RMDir "$SMPROGRAMS\${APPNAME}"
  DeleteRegKey HKCU "${UNINSTKEY}"
SectionEnd
