// A recording names its data set by content (dataSetDigest): the digest follows every byte of
// each file the settings name, the name each is found under, and whether it is there at all,
// and nothing else; the header carries it, and the recorder writes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "built_folders.h"
#include "config/config.h"
#include "platform/replay/recording.h"

namespace fs = std::filesystem;

namespace {

class DataSetDigest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "digest-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        for (const char* name : {"meridoka.cfg", "meridoka.blk", "meridoka.chr", "marked.chr",
                                 "meridoka.fnt", "meridoka.efs", "meridoka.pnc", "meridoka.g1",
                                 "meridoka.b1", "meridoka.r1"}) {
            fs::copy_file(fs::path(binFolder()) / name, dir_ / name);
        }
        const char* old = std::getenv("MERIDOKA");
        oldMeridoka_ = old ? old : "";
        setenv("MERIDOKA", dir_.c_str(), 1);
        resetGameConfig();
    }
    void TearDown() override {
        setenv("MERIDOKA", oldMeridoka_.c_str(), 1);
        resetGameConfig();
        fs::remove_all(dir_);
    }

    // XOR with 1 undoes itself, so a second call restores the file. The seekp is needed both to
    // step back over the byte just read and to switch the stream from reading to writing.
    void flipLastByte(const char* name) {
        std::fstream file(dir_ / name, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(-1, std::ios::end);
        const char last = static_cast<char>(file.get());
        file.seekp(-1, std::ios::end);
        file.put(static_cast<char>(last ^ 1));
    }

    fs::path dir_;
    std::string oldMeridoka_;
};

}  // namespace

TEST_F(DataSetDigest, ChangesWithAnyByteOfAFileTheSettingsNameAndOnlyThen) {
    const std::string digest = dataSetDigest();
    ASSERT_EQ(digest.rfind("sha256:", 0), 0u);
    EXPECT_EQ(digest.size(), 7u + 64u);
    EXPECT_EQ(dataSetDigest(), digest);

    flipLastByte("marked.chr");  // the settings do not name it
    EXPECT_EQ(dataSetDigest(), digest);

    for (const char* name : {"meridoka.cfg", "meridoka.blk", "meridoka.chr", "meridoka.efs",
                             "meridoka.pnc", "meridoka.fnt", "meridoka.r1", "meridoka.g1",
                             "meridoka.b1"}) {
        SCOPED_TRACE(name);
        flipLastByte(name);
        EXPECT_NE(dataSetDigest(), digest);
        flipLastByte(name);
        EXPECT_EQ(dataSetDigest(), digest);
    }

    // Another file named in its place is another data set, even with the same bytes.
    std::strcpy(gConfig.CHRNAME, "marked.chr");
    EXPECT_NE(dataSetDigest(), digest);
    fs::copy_file(dir_ / "meridoka.chr", dir_ / "copy.chr");
    std::strcpy(gConfig.CHRNAME, "copy.chr");
    EXPECT_NE(dataSetDigest(), digest);
    resetGameConfig();
    EXPECT_EQ(dataSetDigest(), digest);

    // A named file missing is another data set, and another again than an empty file there.
    fs::remove(dir_ / "meridoka.pnc");
    const std::string missing = dataSetDigest();
    EXPECT_NE(missing, digest);
    std::ofstream(dir_ / "meridoka.pnc", std::ios::binary).close();
    const std::string empty = dataSetDigest();
    EXPECT_NE(empty, digest);
    EXPECT_NE(empty, missing);
}

TEST(RecordingDataSet, TheHeaderCarriesItAndAnOlderRecordingHasNone) {
    RecordingHeader header;
    header.rankingName = "meridoka.scr";
    header.dataSet = "sha256:" + std::string(64, 'a');
    RecordingHeader back;
    ASSERT_TRUE(parseRecordingHeader(formatRecording(header, "CR\n"), &back, nullptr));
    EXPECT_EQ(back.dataSet, header.dataSet);

    header.dataSet.clear();
    const std::string older = formatRecording(header, "CR\n");
    EXPECT_EQ(older.find("# data:"), std::string::npos);
    ASSERT_TRUE(parseRecordingHeader(older, &back, nullptr));
    // back still held the digest from the first parse, so this also shows that parsing clears the
    // field when the line is absent.
    EXPECT_EQ(back.dataSet, "");
}
