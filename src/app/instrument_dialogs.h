// The Instrument dialog (templates 1281 and 1153: a name for a new track,
// the current or selected tracks, or a staff) and the Instruments dialog
// (template 1123: the score's staves).  User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/instrument_names.h"
#include "platform/win32/types.h"

// 0 English, 1 German, 4 Italian; kept between dialogs.
extern int32_t g_instrumentNameLanguage;
// Selected section 0..8, -1 none; kept between dialogs.
extern int32_t g_instrumentSection;
// The name the last Continue took (at most 127 characters).
extern WCHAR g_chosenInstrumentName[128];
// List index of the staff the Instruments dialog works on (staff slot + 1).
extern int32_t g_instrumentsStaff;
// The open Instruments dialog, or null.
extern HWND g_hwndInstruments;

// The nine section names of a section text; fewer when the text ends early.
std::vector<std::u16string> InstrumentSectionNames(const InstrumentNameText& text);
// The first name of every instrument of section (0-based) of an instrument
// text, in order; alternative names and two-byte tokens are skipped.  The
// walk never reads past the text: a name cut off by its end, or a table
// without its closing 0, ends the list at the last whole name.
std::vector<std::u16string> InstrumentsOfSection(const InstrumentNameText& text, int32_t section);

// Result 1 after Continue (or closed), 0 after Back or Cancel.  Purpose from
// g_newTrackPurpose.
INT_PTR CALLBACK InstrumentDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Always ends with 1.
INT_PTR CALLBACK InstrumentsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Dialog 1281 for purpose (1 the current track, 5 the selected tracks, 0 a
// staff), owned by owner; g_newTrackPurpose goes back to 0 afterwards.
INT_PTR ShowInstrumentDialog(HWND owner, int32_t purpose);
// Dialog 1123 owned by owner.
INT_PTR ShowInstrumentsDialog(HWND owner);

// Gives g_chosenInstrumentName to staff g_instrumentsStaff + 1, or adds a
// staff when that slot is one past the last (at most 64 staves).
void ApplyStaffInstrument();
// Removes the staff in slot: its stream keeps only its system and page
// marks (the page starts follow), and it moves behind the last staff.
void DeleteStaff(int32_t slot);
// Moves the name of list item from to before position before (0 .. staff
// count); the music stays in its slot.
void MoveStaffName(HWND dialog, int32_t from, int32_t before);
void FillStaffList(HWND dialog, BOOL refill);
void UpdateStaffButtons(HWND dialog);
void FillSectionList(HWND dialog, BOOL refill);
void FillAvailableList(HWND dialog, BOOL refill);
