// Saving the configuration in force, and the usage line with the four help pages.
#include "config/help.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/datafile.h"
#include "machine/machine.h"
#include "screen/draw.h"

namespace {

// The help pages, Shift-JIS, each line a description padded to 38 bytes, the key padded to
// 12, the short key and a remark.
const char* const kHelpPage1[] = {
    // ■ファイル関係の設定
    "\x81\xa1\x83\x74\x83\x40\x83\x43\x83\x8b\x8a\xd6\x8c\x57\x82\xcc\x90\xdd\x92\xe8",
    // ブロックデータが登録されているﾌｧｲﾙ名  BLOCKNAME   (BF) 実際にあるﾌｧｲﾙ
    "\x83\x75\x83\x8d\x83\x62\x83\x4e\x83\x66\x81\x5b\x83\x5e\x82\xaa\x93\x6f\x98\x5e\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xe9\xcc\xa7\xb2\xd9\x96\xbc  BLOCKNAME   (BF) \x8e\xc0\x8d\xdb\x82\xc9\x82\xa0\x82\xe9\xcc\xa7\xb2\xd9",
    // 登録されているブロックの個数          BLOCKNUM    (BN) BLOCKNAMEの登録個数
    "\x93\x6f\x98\x5e\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xe9\x83\x75\x83\x8d\x83\x62\x83\x4e\x82\xcc\x8c\xc2\x90\x94          BLOCKNUM    (BN) BLOCKNAME\x82\xcc\x93\x6f\x98\x5e\x8c\xc2\x90\x94",
    // キャラクタデータが登録されてるﾌｧｲﾙ名  CHRNAME     (CF) 実際にあるﾌｧｲﾙ
    "\x83\x4c\x83\x83\x83\x89\x83\x4e\x83\x5e\x83\x66\x81\x5b\x83\x5e\x82\xaa\x93\x6f\x98\x5e\x82\xb3\x82\xea\x82\xc4\x82\xe9\xcc\xa7\xb2\xd9\x96\xbc  CHRNAME     (CF) \x8e\xc0\x8d\xdb\x82\xc9\x82\xa0\x82\xe9\xcc\xa7\xb2\xd9",
    // パニックデータが登録されているﾌｧｲﾙ名　PANICNAME   (PF) 実際にあるﾌｧｲﾙ
    "\x83\x70\x83\x6a\x83\x62\x83\x4e\x83\x66\x81\x5b\x83\x5e\x82\xaa\x93\x6f\x98\x5e\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xe9\xcc\xa7\xb2\xd9\x96\xbc\x81\x40PANICNAME   (PF) \x8e\xc0\x8d\xdb\x82\xc9\x82\xa0\x82\xe9\xcc\xa7\xb2\xd9",
    // フォントデータが登録されているﾌｧｲﾙ名　FONTNAME    (FF) 実際にあるﾌｧｲﾙ
    "\x83\x74\x83\x48\x83\x93\x83\x67\x83\x66\x81\x5b\x83\x5e\x82\xaa\x93\x6f\x98\x5e\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xe9\xcc\xa7\xb2\xd9\x96\xbc\x81\x40\x46ONTNAME    (FF) \x8e\xc0\x8d\xdb\x82\xc9\x82\xa0\x82\xe9\xcc\xa7\xb2\xd9",
    // 効果音データが登録されているﾌｧｲﾙ名    EFSNAME     (EF) 実際にあるﾌｧｲﾙ
    "\x8c\xf8\x89\xca\x89\xb9\x83\x66\x81\x5b\x83\x5e\x82\xaa\x93\x6f\x98\x5e\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xe9\xcc\xa7\xb2\xd9\x96\xbc    EFSNAME     (EF) \x8e\xc0\x8d\xdb\x82\xc9\x82\xa0\x82\xe9\xcc\xa7\xb2\xd9",
};
const char* const kHelpPage2[] = {
    // ■ゲームの「色」に関する設定
    "\x81\xa1\x83\x51\x81\x5b\x83\x80\x82\xcc\x81\x75\x90\x46\x81\x76\x82\xc9\x8a\xd6\x82\xb7\x82\xe9\x90\xdd\x92\xe8",
    // ブロック高速落下                      BLOCKDEMO   (BD) 0=普通,1=早い
    "\x83\x75\x83\x8d\x83\x62\x83\x4e\x8d\x82\x91\xac\x97\x8e\x89\xba                      BLOCKDEMO   (BD) 0=\x95\x81\x92\xca,1=\x91\x81\x82\xa2",
    // タイトルデモの省略                    TITLE       (TT) 0=出ない,1=出る
    "\x83\x5e\x83\x43\x83\x67\x83\x8b\x83\x66\x83\x82\x82\xcc\x8f\xc8\x97\xaa                    TITLE       (TT) 0=\x8f\x6f\x82\xc8\x82\xa2,1=\x8f\x6f\x82\xe9",
    // 効果音，音楽のフラグ　　　　          BGM         (BG) 0=off,1=on
    "\x8c\xf8\x89\xca\x89\xb9\x81\x43\x89\xb9\x8a\x79\x82\xcc\x83\x74\x83\x89\x83\x4f\x81\x40\x81\x40\x81\x40\x81\x40          BGM         (BG) 0=off,1=on",
    // ＡＮＳＩ版用キャラクタ定義            ANSICHAR    (AN) 全角のみ
    "\x82\x60\x82\x6d\x82\x72\x82\x68\x94\xc5\x97\x70\x83\x4c\x83\x83\x83\x89\x83\x4e\x83\x5e\x92\xe8\x8b\x60            ANSICHAR    (AN) \x91\x53\x8a\x70\x82\xcc\x82\xdd",
};
const char* const kHelpPage3[] = {
    // ■ゲームの難易度の設定
    "\x81\xa1\x83\x51\x81\x5b\x83\x80\x82\xcc\x93\xef\x88\xd5\x93\x78\x82\xcc\x90\xdd\x92\xe8",
    // ブロック落下の初期スピード値          SPEED       (SP) 値が小さいほど早い
    "\x83\x75\x83\x8d\x83\x62\x83\x4e\x97\x8e\x89\xba\x82\xcc\x8f\x89\x8a\xfa\x83\x58\x83\x73\x81\x5b\x83\x68\x92\x6c          SPEED       (SP) \x92\x6c\x82\xaa\x8f\xac\x82\xb3\x82\xa2\x82\xd9\x82\xc7\x91\x81\x82\xa2",
    // スピード値の最小値                    SPEEDMIN    (SM) SPEEDMIN<SPEED
    "\x83\x58\x83\x73\x81\x5b\x83\x68\x92\x6c\x82\xcc\x8d\xc5\x8f\xac\x92\x6c                    SPEEDMIN    (SM) SPEEDMIN<SPEED",
    // ブロッククリアとなる面積のノルマ      CLEARBLOCK  (CB) 値が小さいほど簡単
    "\x83\x75\x83\x8d\x83\x62\x83\x4e\x83\x4e\x83\x8a\x83\x41\x82\xc6\x82\xc8\x82\xe9\x96\xca\x90\xcf\x82\xcc\x83\x6d\x83\x8b\x83\x7d      CLEARBLOCK  (CB) \x92\x6c\x82\xaa\x8f\xac\x82\xb3\x82\xa2\x82\xd9\x82\xc7\x8a\xc8\x92\x50",
    // レベルアップする得点単位              LEVELPT     (LP) 適度な点数
    "\x83\x8c\x83\x78\x83\x8b\x83\x41\x83\x62\x83\x76\x82\xb7\x82\xe9\x93\xbe\x93\x5f\x92\x50\x88\xca              LEVELPT     (LP) \x93\x4b\x93\x78\x82\xc8\x93\x5f\x90\x94",
    // ブロッククリア時の他の浮いたブロック  DROP        (DR) 0=一部,1=全部
    "\x83\x75\x83\x8d\x83\x62\x83\x4e\x83\x4e\x83\x8a\x83\x41\x8e\x9e\x82\xcc\x91\xbc\x82\xcc\x95\x82\x82\xa2\x82\xbd\x83\x75\x83\x8d\x83\x62\x83\x4e  DROP        (DR) 0=\x88\xea\x95\x94,1=\x91\x53\x95\x94",
    // 次に落ちてくるブロックの表示指定      NEXT        (NX) 0=みえない,1=見える
    "\x8e\x9f\x82\xc9\x97\x8e\x82\xbf\x82\xc4\x82\xad\x82\xe9\x83\x75\x83\x8d\x83\x62\x83\x4e\x82\xcc\x95\x5c\x8e\xa6\x8e\x77\x92\xe8      NEXT        (NX) 0=\x82\xdd\x82\xa6\x82\xc8\x82\xa2,1=\x8c\xa9\x82\xa6\x82\xe9",
    // スペシャルキャラのサポート            SPECIAL     (SS) 0=しない,1=する
    "\x83\x58\x83\x79\x83\x56\x83\x83\x83\x8b\x83\x4c\x83\x83\x83\x89\x82\xcc\x83\x54\x83\x7c\x81\x5b\x83\x67            SPECIAL     (SS) 0=\x82\xb5\x82\xc8\x82\xa2,1=\x82\xb7\x82\xe9",
    // スペシャルキャラの登場得点単位        SPECIALPT   (ST) 少ないと簡単
    "\x83\x58\x83\x79\x83\x56\x83\x83\x83\x8b\x83\x4c\x83\x83\x83\x89\x82\xcc\x93\x6f\x8f\xea\x93\xbe\x93\x5f\x92\x50\x88\xca        SPECIALPT   (ST) \x8f\xad\x82\xc8\x82\xa2\x82\xc6\x8a\xc8\x92\x50",
    // スペシャルキャラの出る高さ            SPECIALHIGHT(SH) ｽﾍﾟｷｬﾗをだす対象の高さ
    "\x83\x58\x83\x79\x83\x56\x83\x83\x83\x8b\x83\x4c\x83\x83\x83\x89\x82\xcc\x8f\x6f\x82\xe9\x8d\x82\x82\xb3            SPECIALHIGHT(SH) \xbd\xcd\xdf\xb7\xac\xd7\x82\xf0\x82\xbe\x82\xb7\x91\xce\x8f\xdb\x82\xcc\x8d\x82\x82\xb3",
    // スペシャルキャラの出る確率            SPECIALRATE (SR) 1/Rateの確率で出る
    "\x83\x58\x83\x79\x83\x56\x83\x83\x83\x8b\x83\x4c\x83\x83\x83\x89\x82\xcc\x8f\x6f\x82\xe9\x8a\x6d\x97\xa6            SPECIALRATE (SR) 1/Rate\x82\xcc\x8a\x6d\x97\xa6\x82\xc5\x8f\x6f\x82\xe9",
};
const char* const kHelpPage4[] = {
    // ■その他の特別な設定
    "\x81\xa1\x82\xbb\x82\xcc\x91\xbc\x82\xcc\x93\xc1\x95\xca\x82\xc8\x90\xdd\x92\xe8",
    // ネットーワーク接続時のフラグ(?)       NETWORK     (NT) 0=未,1=有
    "\x83\x6c\x83\x62\x83\x67\x81\x5b\x83\x8f\x81\x5b\x83\x4e\x90\xda\x91\xb1\x8e\x9e\x82\xcc\x83\x74\x83\x89\x83\x4f(?)       NETWORK     (NT) 0=\x96\xa2,1=\x97\x4c",
};

template <std::size_t N>
void printPage(const char* const (&lines)[N]) {
    for (const char* line : lines) consolePutLine(line);
}

void pageBreak() {
    consolePutLine(" ");
    consolePutLine("[hit any key]");
    consolePutLine(" ");
    consoleWaitChar();
}

}  // namespace

void showUsage() {
    consolePrintf("*** meridoka version %s ***\n\n", kVersion);
    consolePutLine("usage: meridoka [/CFG=configuration file name] [/DATA_NAME=value] ...");
    pageBreak();
    printPage(kHelpPage1);
    pageBreak();
    printPage(kHelpPage2);
    pageBreak();
    printPage(kHelpPage3);
    pageBreak();
    printPage(kHelpPage4);
}

namespace {

struct SettingItem {
    const char* name;
    std::string value;
};

// Every setting as the item that sets it, in the order the configuration file lists them; the
// point values as items give them (the game holds them in tens). TITLE and BLOCKDEMO come last.
std::vector<SettingItem> settingItems() {
    const GameConfig& c = gConfig;
    auto number = [](int value) { return std::to_string(value); };
    return {{"BLOCKNAME", c.BLOCKNAME},
            {"BLOCKNUM", number(c.BLOCKNUM)},
            {"CHRNAME", c.CHRNAME},
            {"PANICNAME", c.PANICNAME},
            {"FONTNAME", c.FONTNAME},
            {"EFSNAME", c.EFSNAME},
            {"BGM", number(c.BGM)},
            {"SPEED", number(c.SPEED)},
            {"SPEEDMIN", number(c.SPEEDMIN)},
            {"CLEARBLOCK", number(c.CLEARBLOCK)},
            {"LEVELPT", number(c.LEVELPT * 10)},
            {"DROP", number(c.DROP)},
            {"NEXT", number(c.NEXT)},
            {"SPECIAL", number(c.SPECIAL)},
            {"SPECIALPT", number(c.SPECIALPT * 10)},
            {"SPECIALHIGHT", number(c.SPECIALHIGHT)},
            {"SPECIALRATE", number(c.SPECIALRATE)},
            {"NETWORK", number(c.NETWORK)},
            {"ANSICHAR", c.ANSICHAR},
            {"TITLE", number(c.TITLE)},
            {"BLOCKDEMO", number(c.BLOCKDEMO)}};
}

}  // namespace

// Every line reads back through the item parser: the cleaning drops the tabs and quotes, the
// header lines are comments, and the point values come back divided by 10 as they are held.
// TITLE and BLOCKDEMO are not saved, nor the file's own name.
void writeConfigFile(std::FILE* stream) {
    std::fprintf(stream, ";=============================\n");
    std::fprintf(stream, "; meridoka configuration file\n");
    std::fprintf(stream, ";=============================\n");
    std::fprintf(stream, ";\n");
    for (const SettingItem& item : settingItems()) {
        const std::string_view name = item.name;
        if (name == "TITLE" || name == "BLOCKDEMO") continue;
        // Names shorter than a tab stop take a second tab, so the "=" signs line up.
        const char* gap = name.size() < 8 ? "\t\t" : "\t";
        const char* quote = name == "ANSICHAR" ? "\"" : "";
        std::fprintf(stream, "\t%s%s=\t%s%s%s\n", item.name, gap, quote, item.value.c_str(), quote);
    }
}

std::string settingsInForce() {
    std::string text;
    for (const SettingItem& item : settingItems()) {
        if (!text.empty()) text += ' ';
        text += item.name;
        text += '=';
        text += item.value;
    }
    return text;
}

void saveConfiguration() {
    clearScreen();
    consolePrintf("\x1b[%d;%dH", 1, 1);
    consolePrintf("\x1b[%dm", 37);
    // "＊＊＊　めりどか☆の現在の環境をファイルにセーブします　＊＊＊"
    consolePutLine(
        "\x81\x96\x81\x96\x81\x96\x81\x40\x82\xdf\x82\xe8\x82\xc7\x82\xa9\x81\x99\x82\xcc"
        "\x8c\xbb\x8d\xdd\x82\xcc\x8a\xc2\x8b\xab\x82\xf0\x83\x74\x83\x40\x83\x43\x83\x8b"
        "\x82\xc9\x83\x5a\x81\x5b\x83\x75\x82\xb5\x82\xdc\x82\xb7\x81\x40\x81\x96\x81\x96"
        "\x81\x96");
    consolePutLine(" ");
    consolePrintf("Configuration file name:%s\n\n", gConfig.CFG);
    // The note compares byte for byte: "MERIDOKA.CFG" is not the master file's name here.
    if (std::strcmp(gConfig.CFG, kDefaultConfigName) == 0) {
        // "このファイルはマスターファイルですけど・・\n"
        consolePrint("\x82\xb1\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcd\x83\x7d"
                     "\x83\x58\x83\x5e\x81\x5b\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xc5"
                     "\x82\xb7\x82\xaf\x82\xc7\x81\x45\x81\x45\n");
    }
    // "上書きしてよろしいですか？ (Y/N) :"
    consolePrint("\x8f\xe3\x8f\x91\x82\xab\x82\xb5\x82\xc4\x82\xe6\x82\xeb\x82\xb5\x82\xa2"
                 "\x82\xc5\x82\xb7\x82\xa9\x81\x48 (Y/N) :");
    std::uint8_t key = consoleWaitChar();
    if (key != 'y' && key != 'Y') return;

    std::FILE* stream = createSettingsFile(gConfig.CFG);
    bool saved = false;
    if (stream != nullptr) {
        writeConfigFile(stream);
        saved = std::ferror(stream) == 0;
        saved = closeDataFile(stream) == 0 && saved;
    }
    // The game had nothing to say here; a player should know the settings were not kept. The
    // program ends right after the save and clears the screen on its way out, so the message
    // waits for a key, or no one would ever read it.
    if (!saved) {
        consolePrintf("\n/ can't write '%s': settings not saved\n", gConfig.CFG);
        consolePutLine("[hit any key]");
        consoleWaitChar();
    }
}
