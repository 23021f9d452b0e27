// Pieces of the preferences dialog that its pages and the level meter use.
// User-interface thread.
#pragma once

// The input-assistant form: the latency chosen on the trackbar (1244) of
// the second page, in whole tenths of a second between 1.8 and 5.0, written
// beside it (1245) as "2.6 secs".  Nothing without that page.
void ShowLatencyText();
// The shortest recording latency in seconds: the analysis window that
// separates neighbouring semitones down to 82.5 Hz (4096 / 22050 s).
double MinimumLatency();
