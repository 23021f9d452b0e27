// INTERIM: the texts the page layout of Create Score loads; the shell's whole
// string table replaces this.
#include "app/resources/page_layout_strings_interim.h"

#include "platform/user_resources.h"

void RegisterPageLayoutStringsInterim() {
    platform::user::RegisterStrings({
        {10024, u"There is insufficient memory available to read page."},
        {10030, u"Sorry, there is insufficient memory available to finish reading staff %d."},
        {10256, u"Base"},
    });
}
