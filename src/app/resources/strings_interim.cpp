// INTERIM: only the texts the desktop library loads (message captions, the
// claimed-event limit and the file layer's texts); the application shell
// replaces this with the whole string table.
#include "app/resources/strings.h"
#include "platform/user_resources.h"

void RegisterStringTable() {
    platform::user::RegisterStrings({
        {10208, u"Maximum number of claimed events has been reached!"},
        {10324, u"Message from Orlevant Melvanta"},
        {10326, u"Warning from Orlevant Melvanta"},
        {10410, u"Message from Orlevant Melvanta"},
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
    });
}
