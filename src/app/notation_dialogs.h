// The notation symbol dialogs (Key Signature 239, Time Signature 240, Clef
// 1295, Multirest 242, Tuplet 319, Fingering 1124, Create bars 1150) and the
// dialogs of the score's text-like objects (Text 312, Chord Symbol & Diagram
// 1111, Find and replace 1296).  All are modal, end with 1, and keep their
// last choices in the globals below for the run only (nothing is saved but
// "Bracket tuplets", which belongs to the shell settings).
//
// Text, Chord and Fingering edit the element g_insertObject points at; the
// writes stay inside that element (its ScoreElementLength), since a score
// document is outside input.  User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/types.h"

INT_PTR CALLBACK KeySignatureDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK TimeSignatureDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ClefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK MultirestDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK TupletDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FingeringDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK CreateBarsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK TextDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ChordSymbolDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FindReplaceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs one of the ten dialogs (by template id) modally over owner; onTracks
// makes Key and Time Signature work on the tracks (their target globals are
// 1 while the dialog runs).  IDCANCEL for a template that is none of them.
INT_PTR RunNotationDialog(int templateId, HWND owner, bool onTracks);

// ---- Remembered choices (start values as given)
extern uint8_t g_keySigDialogTarget;   // 0 score, 1 tracks
extern uint8_t g_timeSigDialogTarget;  // 0 score, 1 tracks
extern int32_t g_keySigCount;          // 1
extern int32_t g_keySigRadio;          // 1022 flats, 1056 sharps
extern int32_t g_timeSigRadio;         // 1026 (4/4)
extern uint8_t g_timeSigHide;          // off
extern int32_t g_clefChoice;           // 0, list index 0-16
extern int32_t g_multirestBars;        // 2
extern int32_t g_tupletNumber;         // 3
extern int32_t g_createBarsCount;      // 2
extern uint8_t g_createBarsFill;       // on
extern int32_t g_createBarsTarget;     // 0 current, 1 selected, 2 all tracks
// Find and replace: the two texts (the style selections and options are
// the search's own globals, score/edit/find_replace.h).
constexpr int kFindTextChars = 512;
extern WCHAR g_findText[kFindTextChars];
extern WCHAR g_replaceText[kFindTextChars];

// ---- What the dialogs are built from, open to their tests

// The Clef list's item for a clef element's first byte and variant (low
// three bits of its second byte).
int32_t ClefListItem(uint8_t firstByte, uint8_t variant);

// Sets or clears the bracket bit (byte 3, bit 7) of every tuplet of every
// staff stream.  The walk goes by ScoreElementLengthIn and stops at a length
// of 0 or the stream's end.
void SetBracketOfAllTuplets(bool bracket);

// The text field's form of a text item's words and back: symbol characters
// 1-7 <-> the tokens "<32nd>" .. "<Dotted>" (strings 11901-11907); tokens
// are found without regard to case.
std::u16string SymbolsToTokens(const std::u16string& words);
std::u16string TokensToSymbols(const std::u16string& text);
// The format characters leading a text item: hidden 126, bold 13, italic
// 15, underline 17 (8 is skipped).
struct TextFormat {
    bool bold = false, italic = false, underline = false, hidden = false;
};
// Splits a stored string into its format and its words with control
// characters (0-31, 126-159) removed and symbols as tokens.
std::u16string TextFieldFromItem(const std::u16string& stored, TextFormat* format);
// The string ApplyTextItem stores: format characters in the order hidden,
// bold, italic, underline, then the words with tokens as symbols; at most
// kTextItemChars characters in all.
constexpr int kTextItemChars = 160;
std::u16string TextItemFromField(const std::u16string& field, const TextFormat& format);

// The explanation line of the Text dialog for a style code and the field's
// text (tokens as typed).  out holds capacity characters.
void TextEffectText(int32_t styleCode, const WCHAR* text, WCHAR* out, int capacity);
// The Text dialog's field and check boxes from the insert object.
void FillTextField(HWND dialog);
// Stores the dialog's text with the style into the insert object; true on
// success (the score view is then invalidated).
bool ApplyTextItem(HWND dialog, int32_t styleCode);

// Chord symbol fields of an element (root 0-16, quality 0-48 of the list,
// bass, the show flag); false, nothing read or written, unless element is a
// chord item of the expected length for g_scoreFormatVersion.
struct ChordSymbolFields {
    int32_t root = 0, quality = 0, bass = 0;
    bool shown = false;
};
bool ReadChordSymbol(const uint8_t* element, ChordSymbolFields* fields);
bool WriteChordSymbol(uint8_t* element, const ChordSymbolFields& fields);

// The finger numbers of a fingering item (positions 0-4, 0 none); false
// unless element is a fingering item long enough to hold the nibbles.
bool ReadFingering(const uint8_t* element, int32_t fingers[5]);
bool WriteFingering(uint8_t* element, const int32_t fingers[5]);

// The fret diagram of the Chord dialog: the working copy (base fret, six
// strings: 0 open, 1-5 a dot's row, 7 muted), its click and its painting into
// a client area of the given size (y down, pixels).
struct FretDiagram {
    uint8_t baseFret = 0;
    uint8_t strings[6] = {};
};
extern FretDiagram g_chordDiagram;
// A click at (x, y) of an area width x height pixels: row 0 toggles open
// and muted, rows 1-5 set the dot; true when the diagram changed.
bool FretDiagramClick(FretDiagram* diagram, int width, int height, int x, int y);
void PaintFretDiagram(HDC dc, int width, int height, const FretDiagram& diagram, bool enabled);
