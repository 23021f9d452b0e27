// Marks on bars whose voices do not fill the time signature.
// User-interface thread, inside a paint.
#pragma once

// With draw set and "Show bad timing" on: walks every staff of the current
// page (from the start of the previous page, so that a bar crossing the page
// break is counted whole) and marks its bad bars on g_hdcCurrent through
// DrawBarTimingMarks, and every row whose last bar runs on past its end
// with a red dotted double line.  With draw clear it does nothing.
void PaintTimingErrors(bool draw);
