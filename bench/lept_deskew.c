/* Bench-only peer: Leptonica's skew finding and rotation of one page,
 * written as PNG. Built and run by bench_pipeline.sh only.
 *   lept_deskew INPUT OUTPUT.png */
#include <leptonica/allheaders.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: lept_deskew INPUT OUTPUT.png\n");
    return 2;
  }
  PIX* pix = pixRead(argv[1]);
  if (!pix) return 1;
  /* pixFindSkew works on a 1 bpp image; 130 is Leptonica's usual cut. */
  PIX* binary = pixConvertTo1(pix, 130);
  l_float32 angle = 0, confidence = 0;
  if (pixFindSkew(binary, &angle, &confidence) != 0) angle = 0;
  PIX* rotated =
      pixRotate(pix, angle * 3.14159265f / 180.0f, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0);
  const int failed = pixWrite(argv[2], rotated, IFF_PNG);
  printf("%s: %.3f degrees\n", argv[1], angle);
  pixDestroy(&rotated);
  pixDestroy(&binary);
  pixDestroy(&pix);
  return failed ? 1 : 0;
}
