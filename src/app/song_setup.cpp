// The song set-up dialog: tempo and time signature before a project's first
// track.
#include "app/song_setup.h"

#include <cmath>
#include <cstdint>

#include "app/dialogs.h"
#include "app/globals.h"
#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/midi_playback.h"
#include "devices/mp3_import.h"
#include "devices/playback.h"
#include "model/globals.h"
#include "platform/win32.h"
#include "trackview/track_creation.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_user.h"

// Named, not anonymous: the unity build joins this file with others that
// have helpers of the same names.
namespace song_setup_detail {

// CheckRadioButton works on a range of numbers, so each radio group has to stay consecutive: 1034
// to 1038 for the tempo, 1266 to 1273 for the signature.
enum : int {
    kAdagio = 1034,
    kModerato = 1035,
    kAllegro = 1036,
    kCustomTempo = 1037,
    kCalculatedTempo = 1038,
    kTempoField = 1249,
    kBpmLabel = 1300,
    kMetronomeBox = 1278,
    kNoteLine = 1263,
    kFirstSignature = 1266,  // 2/2, 2/4, 3/4, 4/4, 6/8, common, cut: 1266 .. 1272
    kCutTime = 1272,
    kOtherSignature = 1273,
    kNumeratorCombo = 1274,
    kDenominatorCombo = 1275,
    kPreviewButton = 1262,
    kOpenFromLabel = 1277,
    kMinutesField = 1250,
    kMinutesLabel = 1279,
    kSecondsField = 1251,
    kSecondsLabel = 1281,
    kOkButton = 1276,
    kCancelButton = 1264,
};

// Both limits are themselves allowed: 30 and 240 are accepted, 29 and 241 are not.
constexpr int kTempoLow = 30;
constexpr int kTempoHigh = 240;

// Working values while the dialog is open (it is modal: one at a time).
struct Working {
    // 0 marks the whole signature as invalid; Ok and PlayPreview test this field alone.
    int32_t numerator;
    int32_t denominatorCode;  // the denominator is 2^(7 - code)
    int32_t symbol;
    int32_t tempo;  // 0 = invalid
    bool ready;     // notifications of the dialog's own writes are ignored until then
};
// InitDialog resets it at each opening, so nothing is carried over from an earlier use.
Working g_working{};

// The signature a new track takes: the current track's, or the new-track
// one while the project has no track.
struct SignatureRef {
    // Pointers, not copies: PlayPreview and Ok write through them into the track or the new-track
    // globals.
    uint16_t* numerator;
    uint16_t* denominator;
    uint8_t* symbol;
};
SignatureRef CurrentSignature() {
    // The sign is tested before the cast, as -1 would otherwise turn into a huge unsigned index.
    if (g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount) {
        TrackRecord& track = g_tracks[g_currentTrack];
        return {&track.timeSigNumerator, &track.timeSigDenominator, &track.timeSigSymbol};
    }
    return {&g_newTrackTimeSigNumerator, &g_newTrackTimeSigDenominator, &g_newTrackTimeSigSymbol};
}

// Turns a denominator into its code: 2 gives 6, 4 gives 5, 8 gives 4. Zero or less counts as 4.
// The logarithm is cut to a whole number, so a value that is no power of two takes the next lower
// one, 6 being coded like 4.
int32_t DenominatorCode(int32_t denominator) {
    if (denominator <= 0) return 5;
    return 7 - static_cast<int32_t>(std::log2(static_cast<double>(denominator)));
}

struct FixedSignature {
    int id;
    int32_t numerator, code, symbol;
};
// The third number is the denominator's code, not the denominator: 1270 has 6 and code 4, and 2^(7
// - 4) = 8 makes it 6/8. The last two differ from 4/4 and 2/2 in the symbol alone.
constexpr FixedSignature kSignatures[] = {
    {1266, 2, 6, 0}, {1267, 2, 5, 0}, {1268, 3, 5, 0}, {1269, 4, 5, 0},
    {1270, 6, 4, 0}, {1271, 4, 5, 1}, {1272, 2, 6, 1},
};

// The opposite way to the table, used when the dialog opens. The symbol matters for 2/2 and 4/4
// only; a signature without a button of its own, such as 9/8, selects the "other" button.
int SignatureRadio(int32_t numerator, int32_t denominator, int32_t symbol) {
    if (numerator == 2 && denominator == 2) return symbol ? 1272 : 1266;
    if (numerator == 2 && denominator == 4) return 1267;
    if (numerator == 3 && denominator == 4) return 1268;
    if (numerator == 4 && denominator == 4) return symbol ? 1271 : 1269;
    if (numerator == 6 && denominator == 8) return 1270;
    return kOtherSignature;
}

void SetNumberText(HWND dialog, int id, int32_t value) {
    WCHAR text[16];
    FormatText(text, 16, u"%d", value);
    UniSetDlgItemText(dialog, id, text);
}

void SetStringText(HWND dialog, int id, UINT stringId) {
    WCHAR text[256] = {};
    LoadLibraryText(stringId, text, 256);
    UniSetDlgItemText(dialog, id, text);
}

void Enable(HWND dialog, int id, bool enabled) {
    EnableWindow(GetDlgItem(dialog, id), enabled ? TRUE : FALSE);
}
void Show(HWND dialog, int id, bool shown) {
    ShowWindow(GetDlgItem(dialog, id), shown ? SW_SHOW : SW_HIDE);
}
bool Checked(HWND dialog, int id) {
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

// Fills a library format text with a note value that depends on the tempo: 89 gives 32, 90 and 179
// give 16, 180 gives 8. It reads g_working.tempo, so the caller must set that first.
void ShowMinimumNote(HWND dialog) {
    WCHAR format[128] = {};
    LoadLibraryText(11518, format, 128);
    const int32_t tempo = g_working.tempo;
    const int32_t value = tempo < 90 ? 32 : tempo < 180 ? 16 : 8;
    WCHAR text[160] = {};
    FormatText(text, 160, format, value);
    UniSetDlgItemText(dialog, kNoteLine, text);
}

// The metronome box belongs to the calculated tempo and the preview to a given one, so exactly one
// of the two is enabled.
void UpdateTempoDependents(HWND dialog) {
    const bool calculated = Checked(dialog, kCalculatedTempo);
    Enable(dialog, kMetronomeBox, calculated);
    Enable(dialog, kPreviewButton, !calculated);
}

void ReadTempoField(HWND dialog) {
    g_working.tempo = ReadNumberField(dialog, kTempoField, 4);
    if (g_working.tempo >= kTempoLow && g_working.tempo <= kTempoHigh) {
        ShowMinimumNote(dialog);
    } else {
        // An invalid tempo is stored as 0, which makes Ok and PlayPreview refuse it, and the note
        // line changes to another text. Typing 1 and then 2 on the way to 120 passes through this
        // state.
        g_working.tempo = 0;
        SetStringText(dialog, kNoteLine, 11520);
    }
    UpdateTempoDependents(dialog);
}

// A combo's text; a selection change reports the chosen row, whose text the
// edit part may not show yet.
int32_t ReadComboNumber(HWND dialog, int id, WORD code) {
    HWND combo = GetDlgItem(dialog, id);
    const LRESULT row = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    // Typed text, or a call with code 0, skips this part and is read from the edit field at the
    // end.
    if (code == CBN_SELCHANGE && row >= 0) {
        WCHAR text[64] = {};
        // The length is checked first because CB_GETLBTEXT copies the row without knowing how big
        // the buffer is.
        if (SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(row), 0) < 60) {
            SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(row),
                         reinterpret_cast<LPARAM>(text));
            // Keeps the first four characters at most before the conversion.
            text[4] = 0;
            return _wtoi(text);
        }
    }
    return ReadNumberField(dialog, id, 4);
}

// Checks both combos whichever of them changed. The notification code is passed on just for the
// combo that sent it; the other gets 0, so its edit text is read.
void ReadOtherSignature(HWND dialog, int id, WORD code) {
    const int32_t numerator =
        ReadComboNumber(dialog, kNumeratorCombo, id == kNumeratorCombo ? code : 0);
    g_working.numerator = numerator;
    if (numerator == 2 || numerator == 3 || numerator == 4 || numerator == 6 || numerator == 9) {
        const int32_t denominator =
            ReadComboNumber(dialog, kDenominatorCombo, id == kDenominatorCombo ? code : 0);
        // A signature picked this way has no symbol, even when it is 4/4 or 2/2.
        if (denominator == 2 || denominator == 4 || denominator == 8) {
            g_working.denominatorCode = DenominatorCode(denominator);
            g_working.symbol = 0;
            return;
        }
    }
    // Reached when either number is not in its accepted set, as with 5/4 or 3/16. The denominator
    // code may then be an older one, which does not matter while the numerator is 0.
    g_working.numerator = 0;
}

void StopTrackMidi() {
    if (IsMidiPlaying()) StopMidiPlayback();
}

// Plays with the dialog's values before they are accepted: the signature and tempo in use are
// saved, replaced for the PlayTrackMidi call and put back afterwards. A later Cancel thus leaves
// them as they were.
void PlayPreview(HWND dialog) {
    if (g_working.numerator == 0 || g_working.tempo == 0) {
        ShowMessageId(11519);
        return;
    }
    const SignatureRef signature = CurrentSignature();
    const uint16_t numerator = *signature.numerator, denominator = *signature.denominator;
    const uint8_t symbol = *signature.symbol;
    const int32_t tempo = g_metronomeTempo;
    *signature.numerator = static_cast<uint16_t>(g_working.numerator);
    *signature.denominator = static_cast<uint16_t>(1 << (7 - g_working.denominatorCode));
    *signature.symbol = static_cast<uint8_t>(g_working.symbol);
    // The tempo is lent to the call in the same way as the signature and restored below.
    g_metronomeTempo = g_working.tempo;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    // Ends a preview that is still sounding before the next one starts.
    StopTrackMidi();
    PlayTrackMidi(true, false, 0.0f, 2.0f, true, false, 2.0f);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    *signature.numerator = numerator;
    *signature.denominator = denominator;
    *signature.symbol = symbol;
    g_metronomeTempo = tempo;
    (void)dialog;
}

// Step 4 of OK: the start time of an opened file; false (the dialog stays)
// when it does not lie before the song's last second.
bool AcceptOpenFrom(HWND dialog) {
    // Only purpose 4 has a start time, and a negative one means that InitDialog hid the fields.
    if (g_newTrackPurpose != 4 || g_openFromSeconds < 0) return true;
    // Minutes and seconds are joined into seconds: 2 and 15 give 135.
    const int32_t seconds =
        ReadNumberField(dialog, kMinutesField, 4) * 60 + ReadNumberField(dialog, kSecondsField, 4);
    g_openFromSeconds = static_cast<float>(seconds);
    // With a song of 200 seconds, 198 is accepted and 199 refused, and the message names the
    // length as 3 and 20. A length below one second skips the test.
    if (g_songLengthSeconds >= 1 && g_openFromSeconds >= g_songLengthSeconds - 1) {
        const int32_t length = static_cast<int32_t>(g_songLengthSeconds);
        WCHAR format[256] = {};
        LoadLibraryText(11570, format, 256);
        WCHAR text[320] = {};
        FormatText(text, 320, format, length / 60, length % 60);
        ShowError(text);
        return false;
    }
    return true;
}

// Takes over the working values and closes the dialog. An invalid signature always stops it, an
// invalid tempo only when a tempo is to be given and not calculated.
void Ok(HWND dialog) {
    const bool calculated = Checked(dialog, kCalculatedTempo);
    if (g_working.numerator == 0 || (g_working.tempo == 0 && !calculated)) {
        ShowMessageId(11519);
        return;
    }
    const SignatureRef signature = CurrentSignature();
    *signature.numerator = static_cast<uint16_t>(g_working.numerator);
    *signature.denominator = static_cast<uint16_t>(1 << (7 - g_working.denominatorCode));
    *signature.symbol = static_cast<uint8_t>(g_working.symbol);
    // A calculated tempo leaves g_metronomeTempo alone and records the metronome box as 1 or 0. A
    // given tempo is stored and marked with 2, the value InitDialog tests to select the right
    // button next time.
    if (calculated) {
        g_newTrackFlagsMode = Checked(dialog, kMetronomeBox) ? 1 : 0;
    } else {
        g_metronomeTempo = g_working.tempo;
        g_newTrackFlagsMode = 2;
    }
    if (!AcceptOpenFrom(dialog)) return;
    StopTrackMidi();
    // The result tells the caller how the dialog ended: 2 for OK, 0 for Cancel, 1 for closing the
    // window.
    EndDialog(dialog, 2);
}

void InitDialog(HWND dialog) {
    // Also clears ready, so Command ignores the notifications set off by the writes below.
    g_working = Working{};
    CentreOnFrame(dialog);
    const SignatureRef signature = CurrentSignature();
    const int32_t numerator = *signature.numerator, denominator = *signature.denominator;
    const int32_t symbol = *signature.symbol;
    const int radio = SignatureRadio(numerator, denominator, symbol);
    CheckRadioButton(dialog, kFirstSignature, kOtherSignature, radio);
    HWND numerators = GetDlgItem(dialog, kNumeratorCombo);
    HWND denominators = GetDlgItem(dialog, kDenominatorCombo);
    for (const char16_t* text : {u"2", u"3", u"4", u"6", u"9"})
        SendMessageW(numerators, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    for (const char16_t* text : {u"2", u"4", u"8"})
        SendMessageW(denominators, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // The numbers are set as text, not as a row, so a signature that is missing from the lists can
    // still be shown.
    SetNumberText(dialog, kNumeratorCombo, numerator);
    SetNumberText(dialog, kDenominatorCombo, denominator);
    Enable(dialog, kNumeratorCombo, radio == kOtherSignature);
    Enable(dialog, kDenominatorCombo, radio == kOtherSignature);

    const int openFrom[] = {kOpenFromLabel, kMinutesField, kMinutesLabel, kSecondsField,
                            kSecondsLabel};
    // For purpose 4 the tempo is always calculated: the tempo controls are set and then disabled,
    // and the preview is hidden. Ok still reads the disabled metronome box, which is why it is
    // checked here.
    if (g_newTrackPurpose == 4) {
        g_newTrackFlagsMode = 1;
        CheckRadioButton(dialog, kAdagio, kCalculatedTempo, kCalculatedTempo);
        CheckDlgButton(dialog, kMetronomeBox, BST_CHECKED);
        for (int id :
             {kAdagio, kModerato, kAllegro, kCustomTempo, kTempoField, kBpmLabel, kMetronomeBox})
            Enable(dialog, id, false);
        Show(dialog, kPreviewButton, false);
        const bool offered = g_openFromSeconds >= 0;
        for (int id : openFrom) {
            Show(dialog, id, offered);
            Enable(dialog, id, offered);
        }
        // Rounds to the nearest second before splitting: 75.6 becomes 76, shown as 1 and 16.
        const int32_t rounded =
            offered ? static_cast<int32_t>(std::trunc(g_openFromSeconds + 0.5f)) : 0;
        SetNumberText(dialog, kMinutesField, rounded / 60);
        SetNumberText(dialog, kSecondsField, rounded % 60);
        UniSetDlgItemText(dialog, kNoteLine, u"");
        Enable(dialog, kNoteLine, false);
        SetNumberText(dialog, kTempoField, g_metronomeTempo);
    } else {
        int tempoRadio;
        // Mode 2 stands for a given tempo. One is also used when calculating is not allowed,
        // whatever the mode says.
        if (g_newTrackFlagsMode != 2 && g_tempoFromPerformanceAllowed) {
            tempoRadio = kCalculatedTempo;
            if (g_newTrackFlagsMode == 1) CheckDlgButton(dialog, kMetronomeBox, BST_CHECKED);
        } else {
            // Only the exact values 60, 100 and 120 select a named tempo; 101 selects the custom
            // button and opens the field.
            tempoRadio = g_metronomeTempo == 60    ? kAdagio
                         : g_metronomeTempo == 100 ? kModerato
                         : g_metronomeTempo == 120 ? kAllegro
                                                   : kCustomTempo;
        }
        CheckRadioButton(dialog, kAdagio, kCalculatedTempo, tempoRadio);
        const bool calculated = tempoRadio == kCalculatedTempo;
        Enable(dialog, kCalculatedTempo, g_tempoFromPerformanceAllowed != 0);
        Enable(dialog, kMetronomeBox, calculated);
        Show(dialog, kPreviewButton, !calculated);
        Enable(dialog, kPreviewButton, !calculated);
        for (int id : openFrom) {
            Show(dialog, id, false);
            Enable(dialog, id, false);
        }
        SetNumberText(dialog, kTempoField, g_metronomeTempo);
        Enable(dialog, kTempoField, tempoRadio == kCustomTempo);
        // Set ahead of the common assignments below because ShowMinimumNote reads it.
        g_working.tempo = g_metronomeTempo;
        if (calculated)
            SetStringText(dialog, kNoteLine, 11521);
        else
            ShowMinimumNote(dialog);
    }
    const UINT okText = g_newTrackPurpose == 2   ? 304
                        : g_newTrackPurpose == 3 ? 301
                        : g_newTrackPurpose == 4 ? 307
                                                 : 0;
    // With 0 the button keeps the caption it already has.
    if (okText) SetStringText(dialog, kOkButton, okText);
    g_working.numerator = numerator;
    g_working.denominatorCode = DenominatorCode(denominator);
    g_working.symbol = symbol;
    g_working.tempo = g_metronomeTempo;
    // Comes last, so that commands count only once the controls and the working values agree.
    g_working.ready = true;
}

// Keeps the controls and g_working in step. Input is checked as it arrives, and Ok and PlayPreview
// then rely on the zeros left for invalid values.
void Command(HWND dialog, int id, WORD code) {
    if (!g_working.ready) return;
    switch (id) {
        case kAdagio:
        case kModerato:
        case kAllegro: {
            CheckRadioButton(dialog, kAdagio, kCalculatedTempo, id);
            Enable(dialog, kTempoField, false);
            g_working.tempo = id == kAdagio ? 60 : id == kModerato ? 100 : 120;
            // Writing the field sends a change notification at once, which would come back here as
            // kTempoField. Lowering ready around the write makes that nested call return early.
            g_working.ready = false;
            SetNumberText(dialog, kTempoField, g_working.tempo);
            g_working.ready = true;
            ShowMinimumNote(dialog);
            UpdateTempoDependents(dialog);
            break;
        }
        case kCustomTempo:
            CheckRadioButton(dialog, kAdagio, kCalculatedTempo, id);
            Enable(dialog, kTempoField, true);
            // The field may hold any earlier text, so it is read and checked again when it becomes
            // the source of the tempo.
            ReadTempoField(dialog);
            break;
        case kTempoField:
            ReadTempoField(dialog);
            break;
        case kCalculatedTempo:
            // The choice is fixed for purpose 4, so there is nothing to switch.
            if (g_newTrackPurpose == 4) break;
            CheckRadioButton(dialog, kAdagio, kCalculatedTempo, id);
            SetStringText(dialog, kNoteLine, 11521);
            Enable(dialog, kTempoField, false);
            Enable(dialog, kMetronomeBox, true);
            Enable(dialog, kPreviewButton, false);
            break;
        case kOtherSignature:
            CheckRadioButton(dialog, kFirstSignature, kOtherSignature, id);
            Enable(dialog, kNumeratorCombo, true);
            Enable(dialog, kDenominatorCombo, true);
            // Code 0 makes both combos give their edit text, as no selection has changed yet.
            ReadOtherSignature(dialog, kNumeratorCombo, 0);
            break;
        case kNumeratorCombo:
        case kDenominatorCombo:
            ReadOtherSignature(dialog, id, code);
            break;
        case kPreviewButton:
            PlayPreview(dialog);
            break;
        case kOkButton:
        case IDOK:
            Ok(dialog);
            break;
        case kCancelButton:
        case IDCANCEL:
            StopTrackMidi();
            EndDialog(dialog, 0);
            break;
        default:
            // The fixed signatures share this branch through the table; an id that is not in it
            // changes nothing.
            for (const FixedSignature& fixed : kSignatures) {
                if (fixed.id != id) continue;
                CheckRadioButton(dialog, kFirstSignature, kOtherSignature, id);
                Enable(dialog, kNumeratorCombo, false);
                Enable(dialog, kDenominatorCombo, false);
                g_working.numerator = fixed.numerator;
                g_working.denominatorCode = fixed.code;
                g_working.symbol = fixed.symbol;
                // As with the tempo field, the dialog's own writes must not count as input:
                // ReadOtherSignature would set the symbol to 0 and turn common time into plain
                // 4/4.
                g_working.ready = false;
                SetNumberText(dialog, kNumeratorCombo, fixed.numerator);
                SetNumberText(dialog, kDenominatorCombo, 1 << (7 - fixed.code));
                g_working.ready = true;
            }
            break;
    }
}

}  // namespace song_setup_detail

INT_PTR CALLBACK SongSetupDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    using namespace song_setup_detail;
    switch (message) {
        case WM_INITDIALOG:
            InitDialog(dialog);
            return TRUE;
        case WM_COMMAND:
            Command(dialog, LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_CLOSE:
            // Stops further commands from being handled while the dialog goes away.
            g_working.ready = false;
            EndDialog(dialog, 1);
            return TRUE;
        default:
            return FALSE;
    }
}
