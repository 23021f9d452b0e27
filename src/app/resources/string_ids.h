// Ids of the string-table texts the shell loads by name.
#pragma once

constexpr unsigned IDS_DISK_BELOW_1MB = 10015;
constexpr unsigned IDS_DISK_BELOW_4MB = 10017;
constexpr unsigned IDS_NO_MEMORY_TO_START = 10020;
constexpr unsigned IDS_OPEN_BACKUP = 10081;
constexpr unsigned IDS_PRODUCT_TITLE = 10309;
constexpr unsigned IDS_COM_FAILED = 10419;
constexpr unsigned IDS_DOCUMENTS_FOLDER = 10481;
constexpr unsigned IDS_SPLASH_CAPTION = 10730;
constexpr unsigned IDS_REGISTRY_CANT_READ = 25000;
constexpr unsigned IDS_REGISTRY_CANT_ACCESS = 25001;
constexpr unsigned IDS_REGISTRY_CANT_OPEN = 25002;
