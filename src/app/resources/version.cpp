#include "app/resources/version.h"

#include "platform/user_resources.h"

void RegisterProgramVersion() {
    platform::user::RegisterVersion({1, 0, 0, 0});
}
