/*
 * Checks where ntr::perUserFilePath puts a file: beside the program when that directory can be
 * written, otherwise in the user's data directory. The fixture builds both kinds of program
 * directory under one temporary root and points XDG_DATA_HOME into it, so the expected fallback
 * path lies there too. One table-driven test then compares the paths.
 */
#include "platform/hostapi/installpaths.h"
#include "tests/support/printers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

/** A program directory of each kind, and a user data directory of the test's own. */
class PerUserFile : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // qgetenv gives an empty value both for an unset variable and for one set to nothing, so
        // the flag tells TearDown which of the two to restore.
        m_hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("dados"))));
        QDir(m_root.path()).mkdir(QStringLiteral("portatil"));
        QDir(m_root.path()).mkdir(QStringLiteral("somenteLeitura"));
        QFile::setPermissions(m_root.filePath(QStringLiteral("somenteLeitura")),
                              QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                  | QFile::ExeOther);
    }
    void TearDown() override
    {
        // Entries can't be deleted from a directory without write permission, so it is given back
        // before m_root removes the tree.
        QFile::setPermissions(m_root.filePath(QStringLiteral("somenteLeitura")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (m_hadDataHome)
            qputenv("XDG_DATA_HOME", m_savedDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    QString userDataDirectory() const
    {
        // With organisation Org and application App this is dados/Org/App; without an
        // organisation, dados/App.
        return QDir(m_root.filePath(QStringLiteral("dados")))
            .filePath(QCoreApplication::organizationName().isEmpty()
                          ? QCoreApplication::applicationName()
                          : QCoreApplication::organizationName() + u'/'
                                + QCoreApplication::applicationName());
    }

    QTemporaryDir m_root;
    bool m_hadDataHome = false;
    QByteArray m_savedDataHome;
};

TEST_F(PerUserFile, LivesBesideTheProgramOnlyWhenItsDirectoryIsWritable)
{
    // SetUp never makes naoExiste: a missing program directory must lead to the data directory as
    // well.
    const struct
    {
        const char *programDirectory;
        bool beside;
        bool needsOrdinaryUser; ///< root may write into a read-only directory
    } cases[] = {
        {"portatil", true, false},
        {"somenteLeitura", false, true},
        {"naoExiste", false, false},
    };
    for (const auto &c : cases) {
        if (c.needsOrdinaryUser && geteuid() == 0)
            continue;
        const QString program = m_root.filePath(QString::fromLatin1(c.programDirectory));
        const QString expected = QDir::toNativeSeparators(
            QDir(c.beside ? program : userDataDirectory()).filePath(QStringLiteral("FILPACI.cds")));
        EXPECT_EQ(ntr::perUserFilePath(QStringLiteral("FILPACI.cds"), program), expected)
            << c.programDirectory;
        // SetUp doesn't make dados, so the call must have; the third case finds it there already
        // when the second has run.
        if (!c.beside) {
            EXPECT_TRUE(QDir(userDataDirectory()).exists())
                << "created, so the file can be written at once";
        }
    }
}

} // namespace
