// The measures of one MusicXML part: one walk over the staff's stream that
// opens and closes measures, writes bar lines with repeats and endings,
// attributes when they change, and pads every system to the index's bar
// count so that all parts have the same measures.
#pragma once

#include <cstdint>

#include "export/musicxml/xml_writer.h"
#include "export/reader/indexer.h"

// Writes the measures of staff (the writer's part must have been reset);
// throws CNiffWriterError when the staff disagrees with the index.  Returns
// the notes, rests and line elements left out because they did not fit
// into their bars.
int32_t WriteXmlMeasures(XmlWriter& writer, const CGYReaderIndexer& index, int32_t staff);
