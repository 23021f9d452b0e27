// INTERIM: the texts the score renderer loads; the shell's whole string table
// replaces this.
#include "app/resources/render_strings_interim.h"

#include "platform/user_resources.h"

void RegisterRenderStringsInterim() {
    platform::user::RegisterStrings({
        {10190, u"+"},
        {10191, u"-"},
    });
}
