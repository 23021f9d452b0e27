// The two staves of a grand-staff instrument (piano, harp: "TREBLE&BASS" in
// the instrument table) as one MusicXML part of two staves.  Each staff's
// measures are written as they would be for a part of its own, with the
// divisions of both, and joined measure by measure: the lower staff's music
// follows a backup to the measure's start, its notes and directions are
// marked staff 2 and its voices numbered 5 to 8, its clefs number 2; bar
// lines, layout and key and time come from the upper staff.
// User-interface thread, inside the MusicXML export.
#pragma once

#include <cstdint>

#include "export/musicxml/xml_writer.h"
#include "export/reader/indexer.h"

// Writes the part of one staff (measures whose voices take turns are written
// voice by voice, each voice's notes together, so that readers keep their
// beams and tuplets); returns the notes, rests and marks left out because
// they did not fit into their bars.
int32_t WriteSingleStaffPart(XmlWriter& writer, const CGYReaderIndexer& index, int32_t staff);

// Writes the part of staff and staff + 1, each measure voice by voice as
// above; returns the notes, rests and marks
// of both left out because they did not fit into their bars.  Throws
// CNiffWriterError when the staves cannot be joined.
int32_t WriteGrandStaffPart(XmlWriter& writer, const CGYReaderIndexer& index, int32_t staff);
