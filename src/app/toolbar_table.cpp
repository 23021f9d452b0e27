// The toolbar command table and the icons it points at, with the buttons'
// labels and help texts in the string table.
#include <iterator>
#include <string>

#include "app/resources/menus.h"
#include "app/toolbars.h"
#include "platform/user_resources.h"
namespace {

// Pairs an icon's resource id with its loaded handle, null until LoadToolbarIcons fills it. The
// command rows keep the address of handle, so slots must stay where they are for the life of the
// program; the fixed array sees to that.
struct ToolbarIconSlot {
    UINT resourceId;
    HICON handle;
};
// Every icon a toolbar row or the transport button shows.
ToolbarIconSlot g_toolbarIconSet[] = {
    {13, nullptr},    {165, nullptr},   {167, nullptr},   {170, nullptr},   {171, nullptr},
    {180, nullptr},   {181, nullptr},   {182, nullptr},   {183, nullptr},   {184, nullptr},
    {194, nullptr},   {224, nullptr},   {248, nullptr},   {463, nullptr},   {466, nullptr},
    {471, nullptr},   {472, nullptr},   {473, nullptr},   {479, nullptr},   {480, nullptr},
    {493, nullptr},   {701, nullptr},   {703, nullptr},   {705, nullptr},   {706, nullptr},
    {707, nullptr},   {708, nullptr},   {710, nullptr},   {711, nullptr},   {712, nullptr},
    {716, nullptr},   {717, nullptr},   {718, nullptr},   {719, nullptr},   {720, nullptr},
    {724, nullptr},   {725, nullptr},   {729, nullptr},   {731, nullptr},   {732, nullptr},
    {734, nullptr},   {735, nullptr},   {736, nullptr},   {737, nullptr},   {738, nullptr},
    {741, nullptr},   {742, nullptr},   {747, nullptr},   {749, nullptr},   {10419, nullptr},
    {10420, nullptr}, {10421, nullptr}, {10422, nullptr}, {10423, nullptr}, {10424, nullptr},
};

// Gives the address of the handle rather than the handle itself, because g_toolbarCommands is
// built at program start, when the handles are still null; a row sees the icon once it is loaded.
// The search is linear, the first match wins, and an id not in the set gives null, which
// AddToolbarButton takes as no icon. An icon used by a new row therefore has to be in
// g_toolbarIconSet as well.
HICON* IconSlot(UINT id) {
    // The set is filled with constants and so is ready before the rows below run this loop during
    // start-up.
    for (ToolbarIconSlot& slot : g_toolbarIconSet)
        if (slot.resourceId == id) return &slot.handle;
    return nullptr;
}

}  // namespace

// One row per button key: the key, the icon slot, the label's string id, a number that is 0 in
// these rows, the command and the help text's string id. Key 0x1010, for example, shows icon 471
// with string 191, "3. Create Score", sends command 42118 and explains itself with string 50418. A
// label of 0 gives a button without text; a command of 0 makes ToolbarRelease call
// ToolbarButtonAction with the key. CommandRow stops at key -1, so that row must stay last.
const ToolbarCommand g_toolbarCommands[] = {
    {0x00, IconSlot(463), 236, 0, 40017, 50100},
    {0x01, IconSlot(701), 50701, 0, 40014, 50101},
    {0x02, IconSlot(248), 0, 0, 0, 50102},
    {0x03, IconSlot(703), 50702, 0, 40013, 50103},
    {0x05, IconSlot(705), 0, 0, 42088, 50105},
    {0x06, IconSlot(706), 0, 0, 42005, 50106},
    {0x07, IconSlot(707), 0, 0, 42045, 50107},
    {0x08, IconSlot(708), 50704, 0, 42003, 50108},
    {0x09, IconSlot(248), 0, 0, 0, 50109},
    {0x0A, IconSlot(710), 0, 0, 0, 50110},
    {0x0B, IconSlot(711), 0, 0, 0, 50111},
    {0x0C, IconSlot(712), 50705, 0, 0, 50112},
    {0x0D, IconSlot(167), 0, 0, 42082, 50113},
    {0x0E, IconSlot(170), 0, 0, 42083, 50114},
    {0x0F, IconSlot(171), 0, 0, 42084, 50115},
    {0x10, IconSlot(716), 0, 0, 42009, 50116},
    {0x11, IconSlot(717), 0, 0, 42026, 50117},
    {0x12, IconSlot(718), 50707, 0, 42007, 50118},
    {0x13, IconSlot(719), 0, 0, 0, 50119},
    {0x14, IconSlot(720), 0, 0, 0, 50120},
    {0x15, IconSlot(165), 0, 0, 42002, 50121},
    {0x16, IconSlot(493), 230, 0, 42068, 50122},
    {0x18, IconSlot(724), 0, 0, 57607, 50124},
    {0x19, IconSlot(725), 50705, 0, 0, 50125},
    {0x1A, IconSlot(167), 0, 0, 42082, 50126},
    {0x1B, IconSlot(171), 0, 0, 42084, 50127},
    {0x1C, IconSlot(466), 0, 0, 42085, 50128},
    {0x1D, IconSlot(729), 50710, 0, 42072, 50129},
    {0x1E, IconSlot(180), 180, 0, 42028, 50130},
    {0x1F, IconSlot(731), 50711, 0, 40034, 50131},
    {0x20, IconSlot(732), 50712, 0, 40035, 50132},
    {0x22, IconSlot(734), 50708, 0, 42007, 50134},
    {0x23, IconSlot(735), 0, 0, 42230, 50135},
    {0x24, IconSlot(736), 50700, 0, 42271, 50136},
    {0x25, IconSlot(737), 0, 0, 42275, 50137},
    {0x26, IconSlot(738), 50706, 0, 42276, 50138},
    {0x28, IconSlot(181), 181, 0, 42244, 50140},
    {0x29, IconSlot(741), 50703, 0, 42314, 50141},
    {0x2A, IconSlot(742), 50713, 0, 42316, 42321},
    {0x2B, IconSlot(180), 180, 0, 42028, 50143},
    {0x2C, IconSlot(181), 181, 0, 42244, 50144},
    {0x2D, IconSlot(493), 230, 0, 42068, 50145},
    {0x2F, IconSlot(747), 0, 0, 42329, 50147},
    {0x31, IconSlot(749), 50709, 0, 40019, 50149},
    {0x1000, IconSlot(194), 194, 0, 42120, 50210},
    {0x1001, IconSlot(248), 0, 0, 0, 50209},
    {0x1002, IconSlot(224), 224, 0, 42246, 50219},
    {0x1003, IconSlot(248), 0, 0, 0, 50218},
    {0x1004, IconSlot(184), 184, 0, 0, 50204},
    {0x1005, IconSlot(184), 219, 0, 0, 50215},
    {0x1007, IconSlot(463), 234, 0, 42291, 50223},
    {0x1008, IconSlot(463), 235, 0, 42292, 50224},
    {0x1010, IconSlot(471), 191, 0, 42118, 50418},
    {0x1011, IconSlot(180), 180, 0, 42028, 50419},
    {0x1012, IconSlot(181), 181, 0, 42244, 50429},
    {0x1013, IconSlot(480), 193, 0, 0, 50423},
    {0x1014, IconSlot(479), 195, 0, 0, 50424},
    {0x1015, IconSlot(13), 197, 0, 0, 50425},
    {0x1016, IconSlot(167), 0, 0, 42082, 50420},
    {0x1017, IconSlot(170), 0, 0, 42083, 50426},
    {0x1018, IconSlot(171), 0, 0, 42084, 50421},
    {0x1019, IconSlot(466), 0, 0, 42085, 50422},
    {0x101A, IconSlot(165), 0, 0, 42002, 50408},
    {0x101B, IconSlot(180), 180, 0, 42233, 50428},
    {0x101C, IconSlot(181), 181, 0, 42244, 50430},
    {0x101D, IconSlot(493), 230, 0, 42068, 50406},
    {0x1020, IconSlot(10422), 0, 0, 0, 50431},
    {0x1021, IconSlot(10421), 0, 0, 0, 50434},
    {0x1022, IconSlot(10423), 195, 0, 0, 50432},
    {0x1023, IconSlot(10424), 196, 0, 0, 50435},
    {0x1024, IconSlot(10419), 0, 0, 0, 50433},
    {0x1025, IconSlot(10420), 0, 0, 0, 50436},
    {0x1026, IconSlot(180), 180, 0, 42231, 50439},
    {0x1027, IconSlot(181), 181, 0, 42244, 50440},
    {0x1028, IconSlot(472), 258, 0, 42315, 50445},
    {0x1029, IconSlot(473), 473, 0, 40081, 50446},
    {-1, nullptr, 0, 0, 0, 0},
};

// Null means either an unknown id or an icon not loaded yet. DrawToolbarButton compares a button's
// icon with this result to recognise kArrowIcon, so it tests the button's icon for null first.
HICON ToolbarIcon(UINT resourceId) {
    HICON* slot = IconSlot(resourceId);
    return slot ? *slot : nullptr;
}

// Must run before buttons are added, because AddToolbarButton copies the handle out of the slot
// and does not look at the slot again. Rows that share an icon share one handle: 180 is loaded
// once for keys 0x1E, 0x2B, 0x1011, 0x101B and 0x1026.
void LoadToolbarIcons(HINSTANCE instance) {
    for (ToolbarIconSlot& slot : g_toolbarIconSet)
        if (!slot.handle)
            slot.handle = static_cast<HICON>(
                LoadImageW(instance, MAKEINTRESOURCEW(slot.resourceId), IMAGE_ICON, 16, 16, 0));
}

// The icons are loaded without LR_SHARED, so they belong to this set and must be destroyed here.
// Buttons keep their own copies of the handles, so the strips must not be drawn after this until
// they are filled again.
void ReleaseToolbarIcons() {
    for (ToolbarIconSlot& slot : g_toolbarIconSet) {
        if (slot.handle) DestroyIcon(slot.handle);
        // Cleared so that a second release does nothing and LoadToolbarIcons can load the icon
        // anew.
        slot.handle = nullptr;
    }
}

// Registers what the command rows refer to by number. Each label and help id in the rows above has
// its text here, and a new row needs the same. Label and help are separate strings, so one command
// can explain itself differently on two buttons: 0x1E and 0x2B both send 42028 under label 180,
// "Play", but their help texts are 50130 and 50143.
void RegisterToolbarResources() {
    platform::user::RegisterStrings({
        {180, u"Play"},
        {181, u"Stop"},
        {184, u"DEBUG VERSION: Fundamental Test"},
        {191, u"3. Create Score"},
        {193, u"MIDI"},
        {194, u"Record New Track"},
        {195, u"Transcription"},
        {196, u"Sonivell™"},
        {197, u"Diatonic"},
        {217, u"Stop Recording"},
        {218, u"Cancel Processing"},
        {219, u"Internal Engine Settings"},
        {224, u"Create Track"},
        {230, u"Send to Derevuva"},
        {234, u"Transcribe"},
        {235, u"Sonivell™"},
        {236, u"Open Music"},
        {258, u"2. Transcribe & Edit"},
        {473, u"1. Set Time Signature"},
        {42321, u"Create score suitable for full playback, printing and exporting"},
        {50100, u"Open an audio file to transcribe / analyze, or open existing work"},
        {50101, u"Scan more than one page"},
        {50102, u"More scanning options"},
        {50103, u"View scanned pages"},
        {50105, u"Change program preferences"},
        {50106, u"Melvanta help"},
        {50107, u"Orlevant web page"},
        {50108, u"Read page"},
        {50109, u"Read page and place..."},
        {50110, u"Previous scanned page"},
        {50111, u"Next scanned page"},
        {50112, u"Zoom page"},
        {50113, u"Zoom page to fit"},
        {50114, u"Zoom page to 50%"},
        {50115, u"Zoom page to 100%"},
        {50116, u"Turn upside down"},
        {50117, u"Turn on side (anti-clockwise)"},
        {50118, u"Re-scan page"},
        {50119, u"Previous page"},
        {50120, u"Next page"},
        {50121, u"Save score"},
        {50122, u"Make into Derevuva document"},
        {50124, u"Print score"},
        {50125, u"Zoom page"},
        {50126, u"Zoom page to fit"},
        {50127, u"Zoom page to 100%"},
        {50128, u"Zoom page to 200%"},
        {50129, u"Transpose pitch up or down"},
        {50130, u"Play/pause score"},
        {50131, u"Delete page"},
        {50132, u"Delete score"},
        {50134, u"Scans the selected (brighter) region below"},
        {50135, u"Switch to performance mode"},
        {50136, u"Open and read PDF files containing scores"},
        {50137, u"Turn on side (clockwise)"},
        {50138, u"Locate staves on this page"},
        {50140, u"Stop playing score"},
        {50141, u"Handwrite a new score"},
        {50143, u"Play/pause score preview"},
        {50144, u"Stop score preview"},
        {50145, u"Make into Derevuva document"},
        {50147, u"Opens the Inkvale user guide"},
        {50149, u"Save MusicXML"},
        {50204, u"Maintain Melvanta instuments"},
        {50209, u"More recording options"},
        {50210, u"Create new track and record into it"},
        {50215, u"Change Melvanta internal engine settings"},
        {50218, u"More track creation options"},
        {50219, u"Create new track"},
        {50223, u"Transcribe a polyphonic song"},
        {50224, u"Analyze/convert to MIDI a polyphonic song"},
        {50406, u"Make into Derevuva document"},
        {50408, u"Save to disc"},
        {50418, u"Create score suitable for printing"},
        {50419, u"Play/pause score"},
        {50420, u"Zoom to fit"},
        {50421, u"Zoom to 100%"},
        {50422, u"Zoom to 200%"},
        {50423, u"Toggles between MIDI and Wave editing/playback"},
        {50424, u"Toggles between Transcription and Sonivell™ mode"},
        {50425, u"Toggles between Diatonic and Chromatic display"},
        {50426, u"Zoom wave to 50%"},
        {50428, u"Play/pause original audio"},
        {50429, u"Stop playing score"},
        {50430, u"Stop playing original audio"},
        {50431, u"Wave audio playback mode"},
        {50432, u"Transcription mode for creating scores from a performance"},
        {50433, u"Diatonic display mode for viewing notes on a staff"},
        {50434, u"MIDI instrument playback mode"},
        {50435, u"Sonivell™ mode for playing and editing the nuances of a performance"},
        {50436, u"Chromatic display mode for viewing notes against a keyboard"},
        {50439, u"Play/pause current track with original timing"},
        {50440, u"Stop playing/recording current track"},
        {50445, u"Assign notes to different staves according to instrument and create notation"},
        {50446, u"Set time signature for track"},
        {50700, u"Open PDFs"},
        {50701, u"Scan Pages"},
        {50702, u"View Pages"},
        {50703, u"New Inkvale Score"},
        {50704, u"Read This Page"},
        {50705, u"Zoom"},
        {50706, u"Locate Staves"},
        {50707, u"Re-Scan"},
        {50708, u"Scan Selected Region"},
        {50709, u"Save MusicXML"},
        {50710, u"Transpose"},
        {50711, u"Delete Page"},
        {50712, u"Delete Score"},
        {50713, u"Create Formatted Score (print, export...)"},
    });
    // Goes through the same set that LoadToolbarIcons reads, so adding a slot registers its icon
    // too, under a file name made from the number: id 463 becomes "icons/463.ico".
    for (const ToolbarIconSlot& slot : g_toolbarIconSet) {
        platform::user::ImageResource icon;
        icon.file = "icons/" + std::to_string(slot.resourceId) + ".ico";
        // The size LoadToolbarIcons asks for and DrawToolbarButton draws at.
        icon.width = icon.height = 16;
        platform::user::RegisterIcon(slot.resourceId, icon);
    }
    // These four ids are the ones LoadToolbarImages loads: a raised and a pressed face in each of
    // two sets, of which a button's face value picks one.
    platform::user::RegisterBitmap(kFaceRaised16, "face_raised16.bmp");
    platform::user::RegisterBitmap(kFacePressed16, "face_pressed16.bmp");
    platform::user::RegisterBitmap(kFaceRaised19, "face_raised19.bmp");
    platform::user::RegisterBitmap(kFacePressed19, "face_pressed19.bmp");
}
