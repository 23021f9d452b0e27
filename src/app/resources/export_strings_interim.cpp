// INTERIM: the texts of the score export only; the shell's whole string
// table replaces this.
#include "app/resources/export_strings_interim.h"

#include "platform/user_resources.h"

// Text 10294 is a printf-style format and needs exactly one int: 3 gives "but 3 notes, rests or
// marks". Neighbouring literals are joined with nothing between them, so the space at the end of a
// piece is what parts the words.
void RegisterExportStringsInterim() {
    platform::user::RegisterStrings({
        {10291,
         u"Sorry, there is a problem creating the MusicXML file.\n\nPlease check that no timing "
         u"errors exist in the score (ie. no red dashed lines are displayed above and below bars) "
         u"and try again.\n\nIf the problem persists, please save the score as a \".opt\" score "
         u"document and send it to our support address."},
        {10294,
         u"The MusicXML file has been written, but %d notes, rests or marks did not fit into their "
         u"bars and were left out.\n\nPlease check that no timing errors exist in the score (ie. "
         u"no "
         u"red dashed lines are displayed above and below bars) and export it again."},
    });
}
