// The texts and save-dialog templates of the file commands, the MP3 and CD
// imports and the savers of the tracks.
#include "app/resources/dialogs.h"
#include "app/resources/strings.h"
#include "platform/user_resources.h"

// Ids 177 to 901 name kinds of file; the rest are messages. 11567 and 11568 end in a blank line,
// so a detail can follow them directly, while 11569 is complete in itself. 11599 is a format that
// takes one int, the track number. A changed text must keep its %d and its closing line breaks.
void RegisterFileCommandStrings() {
    platform::user::RegisterStrings({
        {177, u"Windows bitmap files"},
        {178, u"Glyphora files"},
        {179, u"MIDI files"},
        {183, u"Wave audio files"},
        {186, u"MusicXML files"},
        {187, u"NIFF files"},
        {190, u"PDF files"},
        {199, u"All compatible files"},
        {220, u"TIFF files"},
        {221, u"Melvanta files"},
        {228, u"Glyphora files for Derevuva & Tessaly 3"},
        {229, u"Glyphora files for Derevuva 4"},
        {240, u"Inkvale files"},
        {900, u"MP3 files"},
        {901, u"CD tracks"},
        {10319, u"This file cannot be opened.\n\nPlease check it is not open in another application."},
        {11507,
         u"It is necessary to close the current created score before doing this.\n\nYou can "
         u"display this from the Window menu."},
        {11567, u"There is a problem reading the CD:\n\n"},
        {11568, u"There is a problem opening the MP3:\n\n"},
        {11569,
         u"There is a problem opening the MP3:\n\nAn important file is missing, please try "
         u"reinstalling this program."},
        {11597, u"Sorry - saving the score as a PDF file is not available yet."},
        {11599, u"Track %d is not on this CD."},
    });
}

// Makes three child templates rather than whole dialogs: WS_CHILD with DS_CONTROL lets each sit
// inside a parent dialog and share its Tab order. The two for tracks are built from the same
// control records, so a change to the track choice reaches both.
void RegisterSaveDialogTemplates() {
    using platform::user::DialogControlResource;
    using platform::user::DialogResource;
    constexpr DWORD kCheckBox = BS_AUTOCHECKBOX | WS_TABSTOP;
    // Not the "auto" style: a click only notifies the parent, whose code must set and clear the
    // marks. Template 1131 holds two independent sets (1022 to 1024 and 1025 to 1027) with no
    // WS_GROUP between them, and automatic buttons would clear each other across the sets.
    constexpr DWORD kRadio = BS_RADIOBUTTON | WS_TABSTOP;
    // The score's save dialog: how a MIDI file of the score is written.
    DialogResource score;
    score.style = WS_CHILD | DS_CONTROL;
    score.cx = 280;
    score.cy = 30;
    score.controls = {
        DialogControlResource{u"Button", u"&Optimize for playback", 1144, 8, 4, 130, 10,
                              kCheckBox},
        DialogControlResource{u"Button", u"&Create a track for each voice", 1145, 8, 16, 130, 10,
                              kCheckBox},
    };
    platform::user::RegisterDialog(344, score);

    // The frame spans 140 to 272, to the right of the timing group, which ends at 4 + 132 = 136.
    const DialogControlResource tracksGroup{u"Button", u"Tracks and selection", 0xFFFF, 140, 2,
                                            132, 62, BS_GROUPBOX};
    const std::vector<DialogControlResource> trackControls = {
        DialogControlResource{u"Button", u"&Current track", 1025, 148, 14, 110, 10, kRadio},
        DialogControlResource{u"Button", u"S&elected tracks", 1026, 148, 26, 110, 10, kRadio},
        DialogControlResource{u"Button", u"&All tracks", 1027, 148, 38, 110, 10, kRadio},
        DialogControlResource{u"Button", u"Selected &time only", 1206, 148, 50, 110, 10,
                              kCheckBox},
    };
    // The tracks' save dialog: the MIDI timing and which tracks and time.
    DialogResource tracks;
    tracks.style = WS_CHILD | DS_CONTROL;
    tracks.cx = 280;
    tracks.cy = 68;
    // The order on screen is not the order of the ids: Score (1023) stands above Performance
    // (1022), so don't take an id as a row number.
    tracks.controls = {
        DialogControlResource{u"Button", u"Timing and pitch", 0xFFFF, 4, 2, 132, 62,
                              BS_GROUPBOX},
        DialogControlResource{u"Button", u"S&core", 1023, 12, 14, 110, 10, kRadio},
        DialogControlResource{u"Button", u"&Performance", 1022, 12, 26, 110, 10, kRadio},
        DialogControlResource{u"Button", u"&Sonivell", 1024, 12, 38, 110, 10, kRadio},
        tracksGroup,
    };
    // Appended after the timing buttons, so that the Tab key goes through the left set before the
    // right one.
    tracks.controls.insert(tracks.controls.end(), trackControls.begin(), trackControls.end());
    platform::user::RegisterDialog(1131, tracks);

    DialogResource tracksOnly;
    tracksOnly.style = WS_CHILD | DS_CONTROL;
    tracksOnly.cx = 280;
    tracksOnly.cy = 68;
    // The records are reused unmoved, so in this template the space left of 140 stays empty.
    tracksOnly.controls = {tracksGroup};
    tracksOnly.controls.insert(tracksOnly.controls.end(), trackControls.begin(),
                               trackControls.end());
    platform::user::RegisterDialog(1291, tracksOnly);
}
