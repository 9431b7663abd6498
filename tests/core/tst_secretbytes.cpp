// A secret read from a password file: only its first line, and its pages kept out of core
// dumps.
#include "platform/core/errors.h"
#include "platform/core/secretbytes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace Qt::StringLiterals;

// The line end is not part of the password, whether it is one character or two, and a file without
// one is read to its end.
TEST(SecretBytes, APasswordFileGivesItsFirstLineOnly)
{
    const struct
    {
        const char *what;
        QByteArray contents;
        QByteArray password;
    } cases[] = {
        {"a line", "senha de teste\n", "senha de teste"},
        {"a Windows line", "senha de teste\r\noutra linha\r\n", "senha de teste"},
        {"no line end", "Conceição", "Conceição"},
        {"an empty file", "", ""},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        const QString path = dir.filePath(u"senha"_s);
        QFile file(path);
        // Truncate matters because the cases share one path: a shorter text would otherwise keep
        // the tail of the one before.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.contents);
        file.close();
        const ntr::SecretBytes secret = ntr::SecretBytes::firstLineOfFile(path);
        EXPECT_EQ(QByteArray(secret.data(), qsizetype(secret.size())), c.password) << c.what;
        // The terminator stands just past size(), also for the empty secret.
        EXPECT_EQ(secret.c_str()[secret.size()], '\0') << c.what;
    }
    // A missing file is an error, unlike an empty one, which gives an empty secret.
    EXPECT_THROW(ntr::SecretBytes::firstLineOfFile(dir.filePath(u"nao-existe"_s)), ntr::Error);
}

TEST(SecretBytes, ItsPagesAreLeftOutOfCoreDumps)
{
    const ntr::SecretBytes secret(QByteArrayView("senha de teste"));
    const auto start = reinterpret_cast<std::size_t>(secret.data());
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    // Stays set from the header of the mapping that holds the secret until the next header,
    // because the flags come several lines below it.
    bool inMapping = false;
    bool found = false;
    while (std::getline(maps, line)) {
        std::size_t from = 0;
        std::size_t to = 0;
        // A header starts with two hexadecimal addresses joined by a hyphen; the end address is
        // exclusive.
        if (std::sscanf(line.c_str(), "%zx-%zx", &from, &to) == 2 && line.find(' ') < 30)
            inMapping = from <= start && start < to;
        if (inMapping && line.rfind("VmFlags:", 0) == 0) {
            found = true;
            // The kernel writes dd for a mapping excluded from dumps.
            EXPECT_NE(line.find(" dd"), std::string::npos) << line;
        }
    }
    // Without this the test would pass when no mapping matched.
    EXPECT_TRUE(found);
}

} // namespace
