// INTERIM: the texts of Create Score only; the shell's whole string table
// replaces this.
#include "app/resources/score_strings_interim.h"

#include "platform/user_resources.h"

// Registers the progress text and the messages of Create Score in one call: what to do before
// starting, layout trouble, a hint about page size and two size limits. RegisterStringTable holds
// the same ids with the same wording, so an edit has to be made in both places.
void RegisterScoreStringsInterim() {
    // Texts 19001 and 19002 each contain one %d and must be formatted with one integer before they
    // are shown: 63 staves gives "would need 63 staves". The limits 62 and 2047 are written out as
    // words of the message, so they do not follow if the limits in the code change.
    platform::user::RegisterStrings({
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
    });
}
