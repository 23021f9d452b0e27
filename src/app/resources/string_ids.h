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
constexpr unsigned IDS_SCORE_MIDI_CREDIT = 10271;  // copyright text of the score's MIDI files
constexpr unsigned IDS_TRACK_MIDI_CREDIT = 10313;  // copyright text of the tracks' MIDI files
constexpr unsigned IDS_GENERATING_MIDI = 10418;    // "Generating MIDI..."
