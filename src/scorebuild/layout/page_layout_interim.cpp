#include "scorebuild/layout/page_layout.h"

// INTERIM: the page layout is not built yet; reports the music complete
// without laying out a page.
bool LayOutNextPage(PageLayoutState*, const StartCursors&, uint8_t*, int32_t, const PageLayout*) {
    return true;
}
