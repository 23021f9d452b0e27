// INTERIM: only the texts the desktop library loads (message captions, the
// claimed-event limit and the file layer's texts); the application shell
// replaces this with the whole string table.
#include "app/resources/strings.h"
#include "platform/user_resources.h"

// Hands the loader one flat list that pairs each numeric id with its UTF-16 text, in a single call
// that takes nothing and reports nothing back. The ids are neither sorted nor contiguous, so a
// text is identified by its id and not by its position in the list. Texts are loaded by number, so
// changing an id here means changing the places that load it too.
void RegisterStringTable() {
    // Adjacent literals join with nothing between them, so the space before a closing quote, as in
    // "cannot be ", is what keeps two words apart. Texts 25021 (%d) and 11579 (%c) carry
    // printf-style conversions; rewording them must keep the conversions in step with the
    // arguments that get formatted in. 10324 and 10410 hold equal text under separate ids, so
    // editing one leaves the other as it was.
    platform::user::RegisterStrings({
        {10208, u"Maximum number of claimed events has been reached!"},
        {10324, u"Message from Orlevant Melvanta"},
        {10326, u"Warning from Orlevant Melvanta"},
        {10410, u"Message from Orlevant Melvanta"},
        {10352,
         u"Sorry - disk space is very low on the main hard disk so this operation cannot be "
         u"performed. It is recommended that you choose a folder from recording preferences on a "
         u"drive with more than 250Mb free space."},
        {10483,
         u"There was a problem saving this file.\n\nPlease check it is not open in another program. "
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
        {25004, u"Sorry - this wave file cannot be opened.\n\n48000Hz is the maximum sample rate supported."},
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
        {11579, u" (%c)"},
        {11564, u"Recalculating rhythm for track"},
    });
}
