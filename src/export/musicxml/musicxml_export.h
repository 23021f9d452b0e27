// MusicXML 2.0 export of the score model: one partwise document, one part
// per staff (stream slots 1 .. g_staffCount-1; slot 0 gives the titles).
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "export/musicxml/xml_writer.h"
#include "export/reader/indexer.h"
#include "platform/win32.h"

// Set at the start of each export: the scaling of the document.
extern int32_t g_xmlMillimeters;  // the staff height in tenths of a millimetre
extern int32_t g_xmlTenths;       // 400
extern double g_xmlScale;         // MusicXML tenths per tenth of a millimetre

// Text ids of the export.
enum : UINT {
    IDS_MUSICXML_EXPORT_FAILED = 10291,
    // Notes, rests and marks that did not fit into their bars were left out.
    IDS_MUSICXML_NOTES_LEFT_OUT = 10294,
};

// Writes the score to path.  The document is written to path + "~new" and
// takes path's place only when complete, so a failure never leaves a partial
// file nor harms an existing one.  False when the file cannot be opened (the
// file layer's message has been shown) or when writing failed (message 10291
// has been shown); errno then says why, or is 0 when the score itself could
// not be exported.  leftOut (when given) receives the notes, rests and marks
// that did not fit into their bars and were left out (message 10294 says so).
bool ExportMusicXml(const WCHAR* path, int32_t* leftOut);
bool ExportMusicXml(const WCHAR* path);

// The title (code 5), composer (6), lyricist (7), copyright (8) and subtitle
// (25) texts of the first page of stream 0; the first of each kind wins.
void CollectScoreTitles(std::u16string titles[5]);
void XmlWriteIdentification(XmlWriter& writer, const std::u16string titles[5]);
void XmlWriteDefaults(XmlWriter& writer);
// The whole document after the file is open and the index built: header,
// work, identification, defaults, part list and parts.  Throws
// CNiffWriterError for an inconsistent score.  Returns the notes, rests and
// marks left out because they did not fit into their bars.
int32_t WriteMusicXmlDocument(XmlWriter& writer, const CGYReaderIndexer& index);
// The part list alone.
void XmlWritePartList(XmlWriter& writer);

// The General MIDI percussion name of a MIDI note 35..81, else null.
const WCHAR* PercussionName(int32_t note);
