// INTERIM owner of the page-image records and painters the renderer reads
// (render_services.h): the page-image issue replaces it.
#include "app/globals.h"
#include "render/render.h"
#include "score/doc/score_file.h"
#include "score/render_services.h"

int32_t g_pageRecordKeys[kPageRecords] = {};
int32_t g_pageRecordCount = 0;

int FindPageRecord(int32_t key) {
    for (int32_t i = 0; i < g_pageRecordCount && i < kPageRecords; ++i)
        if (g_pageRecordKeys[i] == key) return i;
    return -1;
}

uint8_t g_pageHasImage = 0;
uint8_t g_pageNotEditable = 0;
int32_t g_pageImagePaints = 0;

void PaintPageImage(int, int, HDC, const RECT*) {
    ++g_pageImagePaints;
}

void PaintDetailWindow(int, int, HDC, const RECT*) {
    ++g_pageImagePaints;
}
