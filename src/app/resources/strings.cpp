// The program's string table: every text the program loads by id.
#include "app/resources/strings.h"

#include "platform/user_resources.h"

// Fills the program's string table: it first lets RegisterFileCommandStrings add its entries, then
// registers one long list that pairs numeric ids with UTF-16 texts. The list covers messages,
// progress and pointer read-outs, tips, default score texts, interval and paper names, and menu
// and tray texts. Some entries are complete sentences, others are printf patterns or fragments
// that callers join. It also contains the texts of the small interim tables, so those wordings
// exist twice and have to be kept equal. The ids are grouped by use and not sorted, so search the
// whole list before taking a new number.
void RegisterStringTable() {
    // Runs before the list below, so its entries are already registered when the list arrives. An
    // id used there must not be given a different text here, or the two would compete for the same
    // number.
    RegisterFileCommandStrings();
    // Callers depend on more than the words. Placeholders must keep their number, order and type:
    // 11570 takes minutes, then seconds, 11579 a character, 19147 a string. Fragments keep their
    // spaces and quotes, as "Processing '" and "'..." enclose a name. Texts 11587 and 11588 are
    // the plural and singular of one message. An & marks the access key of a button or menu entry.
    // Intervals 703 to 717 run in order of size, so number n has id 702 + n: a 5th is 707, an
    // octave 710, two octaves 717. Inserting one in between would break that.
    platform::user::RegisterStrings({
        {10208, u"Maximum number of claimed events has been reached!"},
        {10324, u"Message from Orlevant Melvanta"},
        {10326, u"Warning from Orlevant Melvanta"},
        {10410, u"Message from Orlevant Melvanta"},
        {10351,
         u"Disk space is low on the main hard disk which could cause future editing and "
         u"recording operations to fail. It is recommended that you choose a folder from "
         u"recording preferences on a drive with more than 250Mb free space."},
        {10352,
         u"Sorry - disk space is very low on the main hard disk so this operation cannot be "
         u"performed. It is recommended that you choose a folder from recording preferences on a "
         u"drive with more than 250Mb free space."},
        {10483,
         u"There was a problem saving this file.\n\nPlease check it is not open in another "
         u"program. "
         u"Alternatively, try saving with a different file type."},
        {10484, u"There was an unexpected problem opening this file."},
        {10492, u"Saving file"},
        {10493,
         u"Sorry, this file is in a newer format than the current version of this program can "
         u"open.\n\nPlease upgrade to the latest version of Melvanta to open it."},
        {10719, u"Opening file..."},
        {11545,
         u"Sorry, the maximum number of tracks supported by this version of Melvanta has been "
         u"reached."},
        {11609, u"Analyzing Audio"},
        {25004,
         u"Sorry - this wave file cannot be opened.\n\n48000Hz is the maximum sample rate "
         u"supported."},
        {25005, u"Sorry - this wave file contains audio in an unsupported format."},
        {25007, u"This waveform contains too many channels and cannot be loaded."},
        {25008,
         u"Sorry - this wave file cannot be opened.\n\nOnly audio in uncompressed PCM format is "
         u"supported by this product."},
        {25009,
         u"This waveform cannot be appended to the current document as it either has a different "
         u"sample rate, bit size or number of channels."},
        {25012, u"File could not be deleted"},
        {25013, u"Cannot open "},
        {25014, u"File could not be closed"},
        {25015, u"File could not be seeked"},
        {25016, u"Bytes were not stored properly"},
        {25017, u"File could not be opened"},
        {25018, u"File could not be loaded"},
        {25019, u"File was not loaded properly"},
        {25021,
         u"There is insufficient disk space on the drive containing the selected folder.\n\n"
         u"It is recommended that you choose a folder on a drive with more than %dMb free space."},
        {302, u"Staff"},
        {303, u"Sta."},
        {11579, u" (%c)"},
        {11564, u"Recalculating rhythm for track"},
        {10037, u"Insufficient memory available to load file"},
        {10052, u"This is not a file produced by Glyphora."},
        {10060, u"Sorry, there is insufficient memory available to complete this task"},
        {10061, u"Serious error - The memory heap is corrupted."},
        {10476, u"Would you like to save the existing created score first?"},
        {11590,
         u"This file cannot be opened as it contains more staves than this version of Glyphora "
         u"supports."},
        {25010,
         u"Sorry, there are more pages in this score than this version of Glyphora can open."},
        {11903, u"<Eighth>"},
        {11904, u"<Quarter>"},
        {11905, u"<Half>"},
        {11906, u"<Whole>"},
        {11907, u"<Dotted>"},
        {10079, u"Are you sure you want to delete this page?"},
        {10475, u"Would you like to save your created score?"},
        {10088, u"Output"},
        {10182, u" - "},
        {10183, u" "},
        {10091, u"at"},
        {10188, u"%"},
        {10195, u" *"},
        // The track view's read-out of what lies under the pointer.
        {10298, u"NOTE"},
        {10304, u"BARLINE"},
        {10305, u"PERFORMANCE"},
        {10472, u"NOTATION END"},
        {10473, u"RECORDING END"},
        {10499, u"SCORE PREVIEW"},
        {10656, u"Track "},
        {10657, u"Bar "},
        {10658, u"WINDOW DIVIDER"},
        {10669, u"NOTE SELECTION"},
        {10670, u"TIME SELECTION"},
        {10671, u"TRACK SELECTOR"},
        {10703, u"AUDIO"},
        {10729, u"ORIGINAL AUDIO"},
        {11554, u"SHOW:"},
        {10193, u"--"},
        {10194, u"0"},
        {10056, u"Need"},
        {10057, u"bytes more."},
        {10058, u"k more."},
        {10059, u"Glyphora will now exit."},
        {10000, u"There is insufficient memory available to add this object."},
        {10015,
         u"There is less than 1Mb of free disc space to store scanned pages and data. Please free "
         u"some disc space and try again. Glyphora will now exit."},
        {10017,
         u"You have less than 4MB of free disc space to store scanned pages and data. It is "
         u"recommended that you have at least 32MB to ensure save operation of this software. "
         u"Please free some disc space."},
        {10020,
         u"There is insufficient memory available to load Glyphora. Glyphora will now exit."},
        {10081,
         u"An automatically saved backup file of your work is available. Would you like to open "
         u"it?\n\nPlease note: This backup will be removed from your hard disk if you choose not "
         u"to "
         u"open it now."},
        {10309, u"Orlevant Melvanta"},
        {10419, u"COM could not be initialized - This program will now exit"},
        {10481, u"Melvanta Documents"},
        {10730, u"Loading Melvanta"},
        {10334, u"Sorry - this cannot be done whilst recording audio."},
        // The maker's page: a page shipped in the resource folder.
        {11002, u"Orlevant.html"},
        {10385, u"Tip: Hold Ctrl and drag in an empty place to draw a new note"},
        {10386, u"Tip: Hold Alt while dragging to move the pitch freely rather than by semitones"},
        {10397, u"Tip: Double-click instrument name to select a different one - affects MIDI "
                u"playback and saved MIDI files"},
        {10390, u"Tip: Hold F6 to temporarily toggle between Chromatic and Diatonic layouts"},
        {10391, u"Tip: Hold F5 to temporarily toggle between Transcription and Sonivell™ modes"},
        {10392, u"Tip: Hold F7 to temporarily toggle between MIDI and Wave editing/playback"},
        {10335, u"Sorry - this cannot be done whilst opening audio."},
        {10477, u"Would you like to save your Melvanta document?"},
        {10662,
         u"Warning: This operation cannot be undone and all undo history will be lost.\n\nAre you "
         u"sure you wish to proceed?"},
        {25000, u"Can't read registry"},
        {25001, u"Can't access registry properly"},
        {25002, u"Can't open registry"},
        {194, u"Record New Track"},
        {217, u"Stop Recording"},
        {218, u"Cancel Processing"},
        {222, u"Leading In..."},
        {10695, u"Please select a MIDI playback device from Preferences."},
        {50443, u"Instrument Fingerprinting"},
        {10353, u"Updating undo buffer..."},
        {10354, u"Reading undo buffer..."},
        {10355, u"Pasting..."},
        {10356, u"Copying..."},
        {10357, u"Deleting..."},
        {10661, u"Recalculating rhythm"},
        {11598,
         u"Sorry, the audio in the clipboard is at a different sample rate to the audio in the "
         u"current track and cannot be pasted."},
        {10667, u"Inserting bars"},
        {50444, u"Detecting Rhythm"},

        {10271, u"Created with Orlevant Melvanta - www.example.com"},
        {10313, u"Transcribed with Orlevant Melvanta - www.example.com"},
        {10418, u"Generating MIDI..."},
        {11901, u"<32nd>"},
        {11902, u"<16th>"},

        {10291,
         u"Sorry, there is a problem creating the MusicXML file.\n\nPlease check that no timing "
         u"errors exist in the score (ie. no red dashed lines are displayed above and below bars) "
         u"and try again.\n\nIf the problem persists, please save the score as a \".opt\" score "
         u"document and send it to our support address."},
        {10292,
         u"Sorry, there is a problem creating the NIFF file.\n\nPlease check that no timing "
         u"errors exist in the score (ie. no red dashed lines are displayed above and below bars) "
         u"and try again.\n\nIf the problem persists, please save the score as a \".opt\" score "
         u"document and send it to our support address."},
        {10293,
         u"Sorry, there is a problem transposing the staff.\n\nPlease check that no timing errors "
         u"exist in the score (ie. no red dashed lines are displayed above and below bars) and try "
         u"again.\n\nIf the problem persists, please save the score as a \".opt\" score document "
         u"and send it to our support address."},
        {10294,
         u"The MusicXML file has been written, but %d notes, rests or marks did not fit into their "
         u"bars and were left out.\n\nPlease check that no timing errors exist in the score (ie. "
         u"no "
         u"red dashed lines are displayed above and below bars) and export it again."},

        {10190, u"+"},
        {10191, u"-"},
        {10043,
         u"This page cannot be edited - either it was not fully read or was created using an "
         u"earlier version of Glyphora"},
        {10044, u"Click on page to edit"},
        {10090, u"of"},
        {10139, u"DISPLAY PROBLEM: Cannot allocate heap object for bitmap."},
        {10140, u"DISPLAY PROBLEM: Cannot allocate heap memory for bitmap."},
        {10141, u"DISPLAY PROBLEM: Cannot create device context."},
        {10142, u"DISPLAY PROBLEM: Cannot create DIB section."},
        {10143, u"DISPLAY PROBLEM: Cannot select bitmap object into current DC."},
        {10144, u"DISPLAY PROBLEM: The page could not be drawn."},
        {10204, u"Page "},

        {11613,
         u"Before clicking Create Score it is necessary to transcribe the notes by clicking "
         u"Transcribe.\n\nImportant note: If you have not already done so, you will first need "
         u"to:\n\na) Set the correct time signature and adjust the barlines to fit the timing.\n\n"
         u"b) Assign the correct instrument to each note using the instruments panel "
         u"(bottom-right) and delete any unwanted notes."},
        {10668, u"Creating score"},
        {10491,
         u"Melvanta is having trouble laying out the score.\n\nPlease try adjusting notes "
         u"slightly or contact Orlevant support."},
        {10736,
         u"This score contains a high number of staves per system for the selected page "
         u"size.\n\nYou may find the score is formatted more neatly with a larger page size."},
        {19001,
         u"Sorry, this score would need %d staves, and a score can hold at most 62.\n\nPlease "
         u"remove some tracks, or give some tracks a single staff, and try again."},
        {19002,
         u"Sorry, a track of this piece has %d bars, and a score can hold at most 2047.\n\n"
         u"Please shorten the piece or split it into parts and try again."},
        {19003,
         u"Sorry, the instrument table %s cannot be read, and a score cannot be created "
         u"without it.\n\nPlease reinstall Melvanta."},

        {10024, u"There is insufficient memory available to read page."},
        {10030, u"Sorry, there is insufficient memory available to finish reading staff %d."},
        {10256, u"Base"},

        {10300, u" secs"},
        {11550, u" bars"},
        {11551, u" bar"},
        {11553, u" sec"},
        // The track view's status strip and pitch pane.
        {10299, u"-"},
        {10329, u"/"},
        {10330, u"Buffered"},
        {10331, u"Processor"},
        {11509, u"CURRENT VIEW"},
        {11510, u"BARS "},
        {11566, u"Opening file - press Esc to stop"},
        {10021, u"There is insufficient memory available to load Glyphora"},
        {10174, u"Processing '"},
        {10175, u"'..."},
        {10184, u"..."},
        {10169, u"Cannot send to external application - DDEML initialization error."},
        {10170, u"Cannot send to external application - the application did not answer."},
        {10171, u"Cannot send to external application - Cannot create DDEML string handle."},
        {10173, u"Cannot send to external application - the application did not accept the score."},
        {10176, u"Cannot send to external application - the score's path is too long."},
        {10282, u"Cannot find Tessaly installed on your system."},
        {10283, u"Printing score"},
        {10284, u"Progress report"},
        {10288,
         u"Sorry, there is a problem printing the score.\n\nPlease check the printer and try "
         u"again."},
        {10337,
         u"Please note, some preference changes will only take effect on new tracks.\n\nThese "
         u"include the recording quality, pitch range, enhanced pitch accuracy and boost speed "
         u"options."},
        {10346,
         u"Please note the new 'Orlevant Shared' folder will not come into effect until this "
         u"program is restarted."},
        {10485, u"Would you like to save the current Melvanta document first?"},
        // The preferences dialog's tabs and device lists.
        {45004, u" Devices "},
        {45005, u" Editing "},
        {45006, u" Advanced "},
        {45020, u" Recording "},
        {45021, u" Processing "},
        {10659, u"Wave - "},
        {10660, u"MIDI - "},
        {10663, u"VST Input"},
        {10426, u"No recording devices available"},
        {10686, u"No playback devices available"},
        // Warnings of the notation strips.
        {11546, u"Too many notes in bar %d (try reducing minimum note duration)"},
        {11562, u"Too many notes in bar %d (move to a new track)"},
        // Score commands: default texts of the styled and page texts, and the
        // messages of tuplets, staff moves and find and replace.
        {500, u"Expression"},
        {501, u"Technique"},
        {502, u"Tempo"},
        {503, u"Lyrics"},
        {504, u"Rehearsal Mark"},
        {505, u"Miscellaneous"},
        {550, u"Title"},
        {551, u"Subtitle"},
        {552, u"Composer"},
        {553, u"Lyricist"},
        {554, u"Copyright"},
        {10003, u"There is insufficient memory available to transfer staves"},
        {10053, u"Sorry, you cannot nest tuplets."},
        {10054, u"This will not fit at this position."},
        {10110, u"Message from Orlevant Glyphora"},
        {11582, u"Search complete. No more matches can be found."},
        {11583, u"Search complete. No matches can be found."},
        {11584,
         u"No matches can be found. Would you like to search from the beginning of the score?"},
        {11587, u"Search complete. %d replacements were made."},
        {11588, u"Search complete. %d replacement was made."},
        // Track creation: the song set-up and instrument dialogs.
        {11518, u"NOTE: Minimum note value at this tempo: 1/%d"},
        {11519,
         u"Please ensure you have entered a valid time signature and a tempo between 30 and 240 "
         u"QPS."},
        {11520, u"Please enter a tempo between 30 and 240 BPM"},
        {11521, u"NOTE: Minimum note value depends on calculated tempo of performance"},
        {11570,
         u"Please ensure you have entered a valid start time that is earlier than the end of the "
         u"song (%dmin %dsec)."},
        {11571, u"MelvantaComposition%d.omv"},
        {300, u"&Rename"},
        {301, u"&Create"},
        {304, u"&Record"},
        {305, u"< &Back"},
        {306, u"Ca&ncel"},
        {307, u"&Open"},
        {10212, u"&Available"},
        {10213, u"&Section"},
        {10129, u"Name"},
        // The DDE server and the plug-in sessions.
        {10172,
         u"To print this score, please open it in Glyphora and choose Print... from the File "
         u"menu."},
        {10498,
         u"There was a problem ending this VST session.\n\nIt is recommended that you reload the "
         u"Melvanta VST plug-in."},
        {11504,
         u"An attempt has been made to use Melvanta as a VST plug-in when it is already running "
         u"as an application.\n\nIn order to do this please save your work, close Melvanta and "
         u"reload the VST plug-in."},
        {11505,
         u"Sorry - it is not possible to open more than one Melvanta VST session at a time.\n\n"
         u"Please close the current session and try again."},
        // The playback read-out of the track view.
        {10312, u"PLAYBACK"},
        {10664, u"PAUSED"},
        // Rescore.
        {19040,
         u"Sorry, rescoring these staves would need %d tracks, and a project can hold at most "
         u"33.\n\nPlease choose fewer staves, or remove some tracks, and try again."},
        // Wave files refused or opened in part, each with its own reason.
        {19143, u"Sorry - this file is empty, so there is no audio in it to open."},
        {19144,
         u"Sorry - this file is not a wave file: it does not start with a RIFF WAVE header, "
         u"although its name ends in .wav."},
        {19145,
         u"This wave file is cut short: its header announces more audio than the file holds.\n\n"
         u"The audio the file holds has been opened."},
        {19147,
         u"Sorry - no sound input device was found, so nothing can be recorded.\n\n%s\n\n"
         u"Please connect a sound card or microphone, check that its driver is loaded, and try "
         u"again."},
        {19148,
         u"Sorry - no sound output device was found, so nothing can be played.\n\n%s\n\n"
         u"Please check that a sound card is connected and its driver is loaded, and try again."},
        {19149,
         u"Sorry - the software synthesiser chosen for MIDI playback in Preferences could not "
         u"start, so nothing can be played.\n\n%s"},
        {19146, u"Sorry - this wave file cannot be read: its header is damaged or incomplete."},
        // The track view's side-panel slider labels.
        {11591, u"Note sensitivity: "},
        {11592, u"Minimum note duration: "},
        // Audio recording: refusals, the record button's tips, the clock.
        {10333,
         u"Disk space is low on the main hard disk so recording cannot begin. Please free some "
         u"space or choose an alternative drive from Preferences."},
        {10345,
         u"Sorry - The recording quality currently selected in preferences does not appear to be "
         u"available.\n\nPlease ensure at least DirectX v8.1 is installed on your system."},
        {10348,
         u"Wave editing/recording is not available for this track.\n\nTo create a track with wave "
         u"editing/recording capabilities, please select a Wave input device from the Recording "
         u"tab in Preferences and then use File>Record New Track."},
        {10361,
         u"Sorry - DirectSound is required to do this but does not appear to be available. Please "
         u"ensure that DirectX is installed on your computer and that your sound card drivers are "
         u"properly installed."},
        {10687,
         u"Sorry - A suitable recording quality does not appear to be available for Melvanta MIDI "
         u"Input.\n\nPlease ensure at least DirectX v8.1 is installed on your system."},
        {25011,
         u"Disk space is very low on the main hard disk so recording will stop. Please free some "
         u"space or choose an alternative drive from Preferences."},
        {11506,
         u"Sorry - the currently selected MIDI device is unavailable.\n\nPlease select another "
         u"from Preferences."},
        {10315, u"RECORDING"},
        {10316, u"PLEASE WAIT..."},
        {10328, u"OPENING"},
        {10336, u"Recorded Audio"},
        {10745, u"Audio"},
        {10429, u" "},
        {10430, u"Tip: Press Esc to cancel opening"},
        {10431,
         u"Tip: Press Esc to cancel recording immediately (the end of your recording may be "
         u"lost)"},
        {10432, u"Tip: Press Esc to cancel processing (the end of your recording may be lost)"},
        {10665, u"Preparing to record..."},
        {10666, u"Updating track..."},
        {11565, u"Recording - press Space to stop"},
        {11616, u"Leading-in (1 bar)..."},
        {11617, u"Finishing - press Esc to cancel"},
        {11618, u"Waiting..."},
        // The score view's mouse.
        {10002,
         u"Sorry, multiple objects cannot be copied in this way.\n\nPlease use Copy and Paste "
         u"instead."},
        {10004, u"Instruments..."},
        // The track window set and its level meter.
        {10296, u"Waveview display"},
        {10367, u"Recording Level"},
        {10368, u"Sound level on Wave file"},
        {10369, u"Sound level on "},
        {10424, u"default device"},
        {10497, u"Sound level on VST Input"},
        {10488, u"Notes played late - Click and increase latency to at least"},
        {10489, u"MIDI Input has fallen behind - Try disabling and re-enabling"},
        {10404, u"Having problems recording? Click here to adjust settings"},
        // The track view's note commands.
        {10350, u"Sorry - At least one note needs to be in the song to do this."},
        {10380, u"Quantizing pitch"},
        {10381, u"Adjusting volume"},
        {10413, u"Adjusting pitch"},
        {10417, u"Adjusting timing"},
        {11610, u"Transcribing Audio"},
        {11611, u"There are no notes to transcribe."},
        {11612,
         u"Please assign the correct instrument to each note using the instruments panel "
         u"(bottom-right)."},
        {11912,
         u"Before transcribing, check you have:\n\na) Set the correct time signature and adjusted "
         u"the barlines to fit the timing.\n\nb) Assigned the correct instrument to each note "
         u"using the instruments panel (bottom-right), and deleted any unwanted notes.\n\nClick OK "
         u"to transcribe, or Cancel to go back."},
        // Sprites of page images, the image strip pane.
        {10267, u"Sorry, insufficient memory has been allocated to load Windows bitmap."},
        {10269, u"Screen mode not supported"},
        {10270, u"File cannot be created."},
        {10273, u"This bitmap is too wide to be saved (>= 16384)."},
        {10274, u"Sorry, there was a problem saving this bitmap."},
        {10275, u"Sprite name not found."},
        {10276, u"Sorry, this sprite name is too long (at most 11 characters)."},
        {10045, u"The original scanned page is no longer available"},
        {10454, u"Opening image..."},
        {10114, u"Double-click here to re-scan, edit staves or re-read page"},
        // Transpose, Rescore, About.
        {700, u"Augmented"},
        {701, u"Major/Perfect"},
        {702, u"Minor/Diminished"},
        {703, u"Unison"},
        {704, u"2nd"},
        {705, u"3rd"},
        {706, u"4th"},
        {707, u"5th"},
        {708, u"6th"},
        {709, u"7th"},
        {710, u"Octave"},
        {711, u"9th"},
        {712, u"10th"},
        {713, u"11th"},
        {714, u"12th"},
        {715, u"13th"},
        {716, u"14th"},
        {717, u"2 octaves"},
        {11543, u"Whole Score"},
        {11552, u"All Tracks"},
        {11555, u"Selected Tracks"},
        {11586,
         u"Some bars of this staff do not add up to their time signature, so its voices cannot "
         u"be chosen one by one.\n\nThe staff can only be rescored with all its voices, or "
         u"left out."},
        {11589, u"Bad timing"},
        {10127, u"Version"},
        {55000, u"Letter"},
        {55001, u"Tabloid (11 x 17\")"},
        {55002, u"A5"},
        {55003, u"B5"},
        {55004, u"A4"},
        {55005, u"B4"},
        {55006, u"A3"},
        {55007, u"Band (5 x 7\")"},
        {55008, u"Statement (5.5 x 8.5\")"},
        {55009, u"Hymn (5.75 x 8.25\")"},
        {55010, u"Octavo (6.75 x 10.5\")"},
        {55011, u"Executive (7.25 x 10.5\")"},
        {55012, u"Quarto"},
        {55013, u"Concert (9 x 12\")"},
        {55014, u"Folio (8.5 x 13\")"},
        {55015, u"Legal (8.5 x 14\")"},
        {55016, u"Part (9.5 x 12.5\")"},
        {55017, u"Part (10 x 13\")"},
        {10277, u"This is not a MIDI file and cannot be opened."},
        {11511,
         u"Sorry - Melvanta is only able to open type 1 MIDI files.\n\nPlease note that there are "
         u"various free MIDI file converters available on the Internet."},
        {10278, u"This MIDI file cannot be read."},
        {10677,
         u"Sorry - the time signature used in this MIDI file is unsupported by Melvanta and so it "
         u"cannot be opened.\n\nPlease try changing the time signature in another music program "
         u"and then reopening."},
        {11512, u"Opening MIDI file"},
        {11514,
         u"Melvanta is not designed to open MIDI files containing tempo changes.\n\nA tempo change "
         u"has been detected which will be ignored and the initial tempo will be used instead."},
        {11515,
         u"Melvanta is not designed to open MIDI files containing time signature changes.\n\nA "
         u"time signature change has been detected which will be ignored and the initial time "
         u"signature will be used instead."},
        {11516,
         u"Melvanta could not calculate the rhythm for at least one bar and so note capture has "
         u"been cancelled.\n\nPlease note that this usually occurs when there are too many notes "
         u"in a bar. Try changing to a time signature such as 4/4 or 6/8."},
        {11561,
         u"Melvanta could not calculate the rhythm for at least one bar.\n\nPlease note that this "
         u"usually occurs when there are too many voices/simultaneous notes in a bar. Please try "
         u"extracting notes to new tracks."},
        {10218, u"Output display"},
        {12, u"Bad timing navigator"},
        {22, u"Full detail view"},
        {23, u"Page"},
        {24, u"of"},
        {26, u"Keypad"},
        // The input assistant's tray: tips, balloon and menu texts.
        {10465, u"Orlevant Melvanta Input Assistant - Recording (MIDI Device)"},
        {10466, u"Orlevant Melvanta Input Assistant - Waiting (MIDI Device)"},
        {10467, u"Orlevant Melvanta Input Assistant - Application running"},
        {10469, u"Orlevant Melvanta Input Assistant - Error opening MIDI port"},
        {10478,
         u"Audio cannot be captured for an unknown reason. You will be unable to use Orlevant "
         u"Melvanta for MIDI input. Please check the recording device chosen in Preferences, "
         u"then restart Orlevant Melvanta."},
        {10495, u"Orlevant Melvanta Input Assistant - Recording (VST)"},
        {10496, u"Orlevant Melvanta Input Assistant - Waiting (VST)"},
        {10500,
         u"Orlevant Melvanta Input Assistant - MIDI Input driver does not support 64-bit "
         u"processors"},
        {10688, u"Orlevant Melvanta Input Assistant - MIDI Input Disabled"},
        {11500, u"Open Orlevant Melvanta"},
        {11501, u"Close Orlevant Melvanta"},
        {11502, u"Enable Orlevant Melvanta MIDI Input"},
        {11503, u"Disable Orlevant Melvanta MIDI Input"},
    });
}
