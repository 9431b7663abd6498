/*
 * Checks that chart references typed as text, separated by semicolons and with decimal commas, are
 * read into ranges and lines and written back.
 */
#include "platform/host/errors.h"
#include "platform/report/designer/chartproperties.h"
#include "tests/support/printers.h"

#include <gtest/gtest.h>

using namespace ntr;

TEST(ChartReferencesText, ReadsBandsAndLinesInRegionalNumbers)
{
    const QList<ChartReference> previous = {{0, 1, {}, QColor(Qt::red)}};
    const QList<ChartReference> references = referencesFromText(
        QStringLiteral("18,5 a 25 Eutrofia; 30 Obesidade grau I;; -1,5"), previous);
    // The empty entry between the two semicolons is skipped.
    ASSERT_EQ(references.size(), 3);
    // The colour is not in the text; it comes from the previous reference at the same position.
    EXPECT_EQ(references[0], (ChartReference{18.5, 25, QStringLiteral("Eutrofia"), Qt::red}));
    EXPECT_TRUE(references[1].isLine());
    EXPECT_EQ(references[1].label, QStringLiteral("Obesidade grau I"));
    EXPECT_EQ(references[2].from, -1.5);
    EXPECT_EQ(referencesToText(references),
              QStringLiteral("18,5 a 25 Eutrofia; 30 Obesidade grau I; -1,5"));
    EXPECT_THROW(referencesFromText(QStringLiteral("dezoito a 25"), {}), Error);
    EXPECT_THROW(referencesFromText(QStringLiteral("1,2,3 a 4"), {}), Error);
}
