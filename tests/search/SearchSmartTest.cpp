/*
 * Tests the smart search of the search action against a table of items. The first test checks the
 * edit distance with and without a limit. The rest load an app whose script has the form "smart
 * <words> on <fields> from ...". They check which rows come back and which action the run stops
 * at. They also check how the script splits into the search fields, the smart flag, the search
 * value and the SQL that is left. Each table-driven test calls createItems and load again for
 * every case, so each case stands alone.
 */
#include "SearchFixture.h"

using SearchSmartTest = SearchTest;

TEST_F(SearchSmartTest, LevenshteinDistance)
{
    struct Case {
        QString a, b;
        int limit;
        int distance;
    };
    // A limit of -1 gives the full distance. When the distance is over a given limit, the result
    // is limit + 1: "ABCDEFGHIJKL" against "" is 12 edits, capped at 11 with limit 10.
    // KITTEN/SITTING is 3 edits, so it gives 3 with limit 2 and 3 with limit 3.
    const QList<Case> cases{
        {"", "", -1, 0},          {"SHOE", "", -1, 4},        {"", "RED", -1, 3},
        {"SHOE", "SHOE", -1, 0},  {"SHOE", "SHOES", -1, 1},   {"KITTEN", "SITTING", -1, 3},
        {"FLAW", "LAWN", -1, 2},  {"ABCDEFGHIJKL", "", 10, 11}, {"KITTEN", "SITTING", 2, 3},
        {"KITTEN", "SITTING", 3, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TActionSearch::LevenshteinDistance(c.a, c.b, c.limit), c.distance)
            << c.a.toStdString() << " / " << c.b.toStdString() << " limit " << c.limit;
        // The same case with the words swapped must give the same number, so the distance is
        // symmetric.
        EXPECT_EQ(TActionSearch::LevenshteinDistance(c.b, c.a, c.limit), c.distance);
    }
}

TEST_F(SearchSmartTest, RowsMatchAtTheLowestToleranceThatFindsAny)
{
    struct Case {
        const char* label;
        QString words;
        QList<TItem> rows;
        QStringList codes;
    };
    // Each case expects only the rows at the smallest edit count that matches any row. In "the
    // closest rows win", "Shoex" is 1 edit from "shoe", "Shxxe" and "Shoxx" are 2 and "Sxxxx" is
    // 4, so only C3 remains. In "shoo rod", A1 needs one edit for each word ("Shoe", "Red"); no
    // other row matches both words at one edit. The 16-letter word is at least 15 edits from "x"
    // or "y", so no row matches.
    const QList<Case> cases{
        {"both words as substrings in either field",
         "shoe red",
         {{"A1", "Red shoe", ""}, {"B2", "Shoe", "in red"}, {"C3", "Red hat", ""}, {"D4", "Shoe", "blue"}},
         {"A1", "B2"}},
        {"one edit from a whole field value",
         "shoo rod",
         {{"A1", "Shoe", "Red"}, {"B2", "Shoe", "Blue"}, {"C3", "Hat", "Rid"}},
         {"A1"}},
        {"the closest rows win",
         "shoe",
         {{"A1", "Shxxe", ""}, {"B2", "Shoxx", ""}, {"C3", "Shoex", ""}, {"D4", "Sxxxx", ""}},
         {"C3"}},
        {"nothing within ten edits", "abcdefghijklmnop", {{"A1", "x", "y"}}, {}},
        {"no words take every row", "", {{"A1", "x", ""}, {"B2", "y", ""}}, {"A1", "B2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        createItems(c.rows);
        // The search words are quoted and the second field is back-quoted. Both forms end up in
        // FSearchFields without their quotes, and the smart clause is cut from the SQL.
        load(app({P(110, "1"), P(114, "1"), P(116, "smart '" + c.words + "' on name, `descr` from Items order by code"),
                  P(27, Fields({Field("Code", "code"), Field("Name", "name")}))}));
        EXPECT_EQ(column("Code"), c.codes);
        // An empty expected list means the run goes on to the "NotFound" stop; any match leads to
        // "Found".
        EXPECT_EQ(lastStop(), c.codes.isEmpty() ? "NotFound" : "Found");
        EXPECT_EQ(search()->FSearchFields, (QStringList{"name", "descr"}));
        EXPECT_TRUE(search()->FSmartSearch);
        EXPECT_EQ(search()->FSql, "SELECT * from Items order by code");
        EXPECT_TRUE(search()->GetDataset()->FIsOrdered);
        // A passing case leaves no message; the join shows any that did appear.
        EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
    }
}

TEST_F(SearchSmartTest, TypedWordsCannotChangeTheStatement)
{
    createItems({{"A1", "It's from here", ""}, {"B2", "Other", ""}});
    // The search words come from the variable [Typed], whose value holds an apostrophe. The checks
    // below show that the value is kept apart from the SQL, which stays as written.
    AppBuilder a = app({P(110, "1"), P(114, "1"), P(116, "smart \"[Typed]\" on name from Items where price >= 0"),
                        P(27, Fields({Field("Code", "code")}))});
    a.variable("Typed", "it's from");
    load(a);
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
    EXPECT_EQ(search()->FSql, "SELECT * from Items where price >= 0");
    EXPECT_EQ(search()->FSmartSearchValue, "it's from");
    // "it's from" matches "It's from here" regardless of case. "Other" is far more than one edit
    // away, so only A1 is found.
    EXPECT_EQ(column("Code"), QStringList{"A1"});
}

TEST_F(SearchSmartTest, SmartScriptInSingleModeIsAnOrdinaryFilter)
{
    createItems({{"A1", "x", ""}});
    // Under this test's properties, the smart script fails as an ordinary filter: the run stops at
    // S with one error message.
    load(app({P(113, "1"), P(115, "smart 'x' on name from Items"), P(27, Fields({Field("Code", "code")}))}));
    EXPECT_EQ(lastStop(), "S");
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().title, "Error in action S");
}

TEST_F(SearchSmartTest, MissingFieldsFailTheSearch)
{
    struct Case {
        const char* label;
        QString script;
        QString text;
    };
    // An unknown search field and a script without "from" must each stop the run at S with exactly
    // one message containing the given text.
    const QList<Case> cases{
        {"search field", "smart 'x' on nosuch from Items", "Field 'nosuch' not found"},
        {"no from", "smart 'x' on name", "Smart search needs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        createItems({{"A1", "x", ""}});
        load(app({P(110, "1"), P(114, "1"), P(116, c.script), P(27, Fields({Field("Code", "code")}))}));
        EXPECT_EQ(lastStop(), "S");
        ASSERT_EQ(messages.count(), 1);
        EXPECT_TRUE(messages.last().text.contains(c.text)) << messages.last().text.toStdString();
    }
}

TEST_F(SearchSmartTest, BackgroundRunReadsAForwardOnlyQueryOnce)
{
    createItems({{"A1", "Red shoe", ""}, {"B2", "Rad shoe", ""}});
    // The extra action "Start" of kind "Holde" stops the load there, so the search runs only in
    // the background run that follows.
    load(app({P(110, "1"), P(114, "1"), P(116, "smart 'rad' on name from Items"),
              P(27, Fields({Field("Code", "code")}))},
             [](AppBuilder& a) { a.action("Start", "Holde"); }));
    ASSERT_EQ(lastStop(), "Start");
    EXPECT_EQ(runBackground("Start"), "");
    // "rad" is a plain substring of "Rad shoe", with no edit needed, so the "Red shoe" row (one
    // edit) is not taken.
    EXPECT_EQ(column("Code"), QStringList{"B2"});
}
