// GameConfig with its built-in defaults, the item parser shared by the configuration file and
// the command line, the configuration file reader and the command-line steps of start-up.
//
// Buffers are fixed, as the game's records are, and nothing is ever cut silently:
// - an item longer than 39 characters (after cleaning, for a file line) is refused like an
//   unknown one: in the file a line with "=" then ends with the parameter error, on the command
//   line with the command line parameter error, so a player never gets a shortened file name;
// - an ANSICHAR value longer than 25 bytes is refused the same way;
// - a /CFG= name that would be longer than 79 characters (extension included) ends the program
//   with the command line parameter error before anything else is read.
#include "config/config.h"

#include <cstdio>
#include <cstring>

#include "config/datafile.h"
#include "config/help.h"
#include "machine/machine.h"

namespace {

constexpr void copyText(char* to, const char* from) {
    while ((*to++ = *from++) != '\0') {
    }
}

constexpr GameConfig defaultGameConfig() {
    GameConfig config{};
    copyText(config.BLOCKNAME, "meridoka.blk");
    copyText(config.CHRNAME, "meridoka.chr");
    copyText(config.PANICNAME, "meridoka.pnc");
    copyText(config.FONTNAME, "meridoka.fnt");
    copyText(config.EFSNAME, "meridoka.efs");
    copyText(config.CFG, kDefaultConfigName);
    config.BLOCKNUM = 31;
    config.SPEED = 300;
    config.SPEEDMIN = 50;
    config.CLEARBLOCK = 23;
    config.LEVELPT = 300;     // 3000 points
    config.DROP = 0;
    config.NEXT = 1;
    config.SPECIAL = 1;
    config.SPECIALPT = 500;   // 5000 points
    config.SPECIALHIGHT = 8;
    config.SPECIALRATE = 0;
    config.BGM = 1;
    config.NETWORK = 0;
    config.TITLE = 1;
    config.BLOCKDEMO = 1;
    // "　□■○●☆★◎＊＃・　": the cells of the text-screen edition, kept and saved only.
    copyText(config.ANSICHAR, "\x81\x40\x81\xa0\x81\xa1\x81\x9b\x81\x9c\x81\x99\x81\x9a\x81\x9d"
                              "\x81\x96\x81\x94\x81\x45\x81\x40");
    return config;
}

enum class ItemKind { Text, FileName, Number, NumberTenth };

struct ConfigKey {
    const char* key;           // with its "="
    ItemKind kind;
    char* textField;           // Text and FileName
    std::int16_t* numberField; // Number and NumberTenth
    const char* extension;     // FileName
};

// The keys in the order they are tried. Each key is found anywhere in the item, and the first
// one found decides, so the order matters (and is the game's own).
const ConfigKey kConfigKeys[] = {
    {"ANSICHAR=", ItemKind::Text, gConfig.ANSICHAR, nullptr, nullptr},
    {"AN=", ItemKind::Text, gConfig.ANSICHAR, nullptr, nullptr},
    {"BLOCKNAME=", ItemKind::FileName, gConfig.BLOCKNAME, nullptr, ".BLK"},
    {"BF=", ItemKind::FileName, gConfig.BLOCKNAME, nullptr, ".BLK"},
    {"PANICNAME=", ItemKind::FileName, gConfig.PANICNAME, nullptr, ".PNC"},
    {"PF=", ItemKind::FileName, gConfig.PANICNAME, nullptr, ".PNC"},
    {"FONTNAME=", ItemKind::FileName, gConfig.FONTNAME, nullptr, ".FNT"},
    {"FF=", ItemKind::FileName, gConfig.FONTNAME, nullptr, ".FNT"},
    {"CHRNAME=", ItemKind::FileName, gConfig.CHRNAME, nullptr, ".CHR"},
    {"CF=", ItemKind::FileName, gConfig.CHRNAME, nullptr, ".CHR"},
    {"EFSNAME=", ItemKind::FileName, gConfig.EFSNAME, nullptr, ".EFS"},
    {"EF=", ItemKind::FileName, gConfig.EFSNAME, nullptr, ".EFS"},
    {"BLOCKNUM=", ItemKind::Number, nullptr, &gConfig.BLOCKNUM, nullptr},
    {"BN=", ItemKind::Number, nullptr, &gConfig.BLOCKNUM, nullptr},
    {"LEVELPT=", ItemKind::NumberTenth, nullptr, &gConfig.LEVELPT, nullptr},
    {"LP=", ItemKind::NumberTenth, nullptr, &gConfig.LEVELPT, nullptr},
    {"SPEED=", ItemKind::Number, nullptr, &gConfig.SPEED, nullptr},
    {"SP=", ItemKind::Number, nullptr, &gConfig.SPEED, nullptr},
    {"SPECIAL=", ItemKind::Number, nullptr, &gConfig.SPECIAL, nullptr},
    {"SS=", ItemKind::Number, nullptr, &gConfig.SPECIAL, nullptr},
    {"SPECIALPT=", ItemKind::NumberTenth, nullptr, &gConfig.SPECIALPT, nullptr},
    {"ST=", ItemKind::NumberTenth, nullptr, &gConfig.SPECIALPT, nullptr},
    {"SPEEDMIN=", ItemKind::Number, nullptr, &gConfig.SPEEDMIN, nullptr},
    {"SM=", ItemKind::Number, nullptr, &gConfig.SPEEDMIN, nullptr},
    {"CLEARBLOCK=", ItemKind::Number, nullptr, &gConfig.CLEARBLOCK, nullptr},
    {"CB=", ItemKind::Number, nullptr, &gConfig.CLEARBLOCK, nullptr},
    {"SPECIALRATE=", ItemKind::Number, nullptr, &gConfig.SPECIALRATE, nullptr},
    {"SR=", ItemKind::Number, nullptr, &gConfig.SPECIALRATE, nullptr},
    {"SPECIALHIGHT=", ItemKind::Number, nullptr, &gConfig.SPECIALHIGHT, nullptr},
    {"SH=", ItemKind::Number, nullptr, &gConfig.SPECIALHIGHT, nullptr},
    {"DROP=", ItemKind::Number, nullptr, &gConfig.DROP, nullptr},
    {"DR=", ItemKind::Number, nullptr, &gConfig.DROP, nullptr},
    {"NEXT=", ItemKind::Number, nullptr, &gConfig.NEXT, nullptr},
    {"NX=", ItemKind::Number, nullptr, &gConfig.NEXT, nullptr},
    {"BGM=", ItemKind::Number, nullptr, &gConfig.BGM, nullptr},
    {"BG=", ItemKind::Number, nullptr, &gConfig.BGM, nullptr},
    {"NETWORK=", ItemKind::Number, nullptr, &gConfig.NETWORK, nullptr},
    {"NT=", ItemKind::Number, nullptr, &gConfig.NETWORK, nullptr},
    {"TITLE=", ItemKind::Number, nullptr, &gConfig.TITLE, nullptr},
    {"TT=", ItemKind::Number, nullptr, &gConfig.TITLE, nullptr},
    {"BLOCKDEMO=", ItemKind::Number, nullptr, &gConfig.BLOCKDEMO, nullptr},
    {"BD=", ItemKind::Number, nullptr, &gConfig.BLOCKDEMO, nullptr},
};

}  // namespace

std::int16_t parseNumber16(const char* text, NumberBlanks blanks) {
    auto isBlank = [blanks](char c) {
        if (c == ' ' || c == '\t') return true;
        return blanks == NumberBlanks::AllWhiteSpace &&
               (c == '\n' || c == '\r' || c == '\v' || c == '\f');
    };
    while (isBlank(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    std::uint16_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(*text - '0'));
    }
    if (negative) value = static_cast<std::uint16_t>(0u - value);
    return static_cast<std::int16_t>(value);
}

// Filled at compile time, so every setting holds its default before anything runs.
constinit GameConfig gConfig = defaultGameConfig();

void resetGameConfig() {
    gConfig = defaultGameConfig();
}

int applyConfigItem(const char* item) {
    // A comment or an empty item is accepted before its length is looked at: a long comment
    // given on the command line is still a comment.
    if (item[0] == '\0' || item[0] == ';') return 0;
    std::size_t length = std::strlen(item);
    if (length >= static_cast<std::size_t>(kConfigItemSize)) return 1;

    // The whole item is folded to upper case byte by byte, value included, without regard to
    // double-byte characters: so file names given in items are held in upper case.
    char folded[kConfigItemSize];
    for (std::size_t i = 0; i <= length; ++i) {
        char c = item[i];
        folded[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
    }

    for (const ConfigKey& key : kConfigKeys) {
        if (std::strstr(folded, key.key) == nullptr) continue;
        // The value starts at the key's length from the item's start, which is just after
        // the "=" when the item begins with its key (and elsewhere, when it does not).
        const char* value = folded + std::strlen(key.key);
        std::size_t valueLength = std::strlen(value);
        switch (key.kind) {
        case ItemKind::Text:
            if (valueLength >= static_cast<std::size_t>(kAnsiCharSize)) return 1;
            std::memcpy(key.textField, value, valueLength + 1);
            break;
        case ItemKind::FileName:
            // At most 36 characters and a 4-character extension: always within the field.
            std::memcpy(key.textField, value, valueLength + 1);
            if (std::strchr(value, '.') == nullptr) std::strcat(key.textField, key.extension);
            break;
        case ItemKind::Number:
            *key.numberField = parseNumber16(value, NumberBlanks::AllWhiteSpace);
            break;
        case ItemKind::NumberTenth:
            // Read in points, held in tens of points; the remainder is dropped.
            *key.numberField =
                static_cast<std::int16_t>(parseNumber16(value, NumberBlanks::AllWhiteSpace) / 10);
            break;
        }
        return 0;
    }
    return 1;
}

void cleanConfigLine(char* line) {
    std::size_t kept = 0;
    for (std::size_t i = 0; line[i] != '\0'; ++i) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '"') continue;
        line[kept++] = c;
    }
    line[kept] = '\0';
    if (line[0] == ';') {
        line[1] = '\0';
        return;
    }
    for (std::size_t i = 0; line[i] != '\0'; ++i) {
        if (line[i] == '\n' || (line[i] == ';' && i > 0)) {
            line[i] = '\0';
            return;
        }
    }
}

int loadConfigFile() {
    std::FILE* stream = openDataFileReporting(gConfig.CFG, "r", "/ can't open!\n");
    if (stream == nullptr) return 1;
    // Lines are read 79 characters at a time; a longer physical line reads as several.
    char line[kFileNameSize];
    for (;;) {
        readDataLine(stream, line, sizeof line);
        cleanConfigLine(line);
        // A last line without a line break meets the end of the file and is not applied.
        if (std::feof(stream) || std::ferror(stream)) break;
        if (applyConfigItem(line) == 1 && std::strchr(line, '=') != nullptr) {
            consolePrintf("/ parameter error!! '%s'\n", line);
            closeDataFile(stream);
            machineExit(1);
        }
    }
    closeDataFile(stream);
    consolePrint("\n");
    return 0;
}

int takeConfigNameFromCommandLine(int argc, char** argv) {
    std::strcpy(gConfig.CFG, kDefaultConfigName);
    if (argc < 2) return 1;
    const char* first = argv[1];
    if (std::strstr(first, "/?") != nullptr || std::strstr(first, "-?") != nullptr) {
        showUsage();
        machineExit(1);
    }
    if (std::strstr(first, "/CFG=") == nullptr && std::strstr(first, "-CFG=") == nullptr
        && std::strstr(first, "/cfg=") == nullptr && std::strstr(first, "-cfg=") == nullptr) {
        return 1;
    }
    // The name is the argument's text after its fifth character, wherever the key stood; an
    // argument holding the five-character key is at least that long.
    const char* name = first + 5;
    bool hasDot = std::strchr(name, '.') != nullptr;
    std::size_t length = std::strlen(name) + (hasDot ? 0 : 4);
    if (length >= static_cast<std::size_t>(kFileNameSize)) {
        consolePrintf("/ command line parameter error!! '%s'\n", first);
        machineCommandLineRefused(first);
        machineExit(1);
    }
    std::strcpy(gConfig.CFG, name);
    if (!hasDot) std::strcat(gConfig.CFG, ".cfg");
    return 2;
}

void applyCommandLineItems(int argc, char** argv, int firstItem) {
    if (firstItem >= argc) return;
    consolePrint("reading COMMAND PARAMETER ");
    for (int i = firstItem; i < argc; ++i) {
        const char* argument = argv[i];
        // Anything that does not begin like an item is passed over; items are not cleaned.
        if (argument[0] != '/' && argument[0] != '-') continue;
        if (applyConfigItem(argument + 1) == 1) {
            consolePrintf("/ command line parameter error!! '%s'\n", argument);
            machineCommandLineRefused(argument);
            machineExit(1);
        }
    }
    consolePrint("\n");
}

void lowerSpeedMinToSpeed() {
    if (gConfig.SPEED < gConfig.SPEEDMIN) gConfig.SPEEDMIN = gConfig.SPEED;
}
