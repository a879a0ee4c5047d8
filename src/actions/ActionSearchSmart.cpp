// Smart search: "smart 'words' on field, field from table ..." keeps the rows in which every
// word occurs in, or nearly matches, one of the named fields, at the lowest tolerance that
// finds anything.

#include "actions/ActionSearch.h"

#include "engine/PelmoraDatabase.h"
#include "engine/PelmoraUtilsRefs.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <limits>

int TActionSearch::LevenshteinDistance(const QString& a, const QString& b, int limit)
{
    const int la = int(a.size());
    const int lb = int(b.size());
    if (limit >= 0 && std::abs(la - lb) > limit) return limit + 1;
    std::vector<int> previous(size_t(lb) + 1), current(size_t(lb) + 1);
    for (int j = 0; j <= lb; ++j) previous[size_t(j)] = j;
    for (int i = 1; i <= la; ++i) {
        current[0] = i;
        int rowMin = i;
        for (int j = 1; j <= lb; ++j) {
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            current[size_t(j)] = std::min({previous[size_t(j)] + 1, current[size_t(j - 1)] + 1,
                                           previous[size_t(j - 1)] + cost});
            rowMin = std::min(rowMin, current[size_t(j)]);
        }
        // No later row gets below the smallest value of this one.
        if (limit >= 0 && rowMin > limit) return limit + 1;
        std::swap(previous, current);
    }
    const int d = previous[size_t(lb)];
    return limit >= 0 && d > limit ? limit + 1 : d;
}

int TActionSearch::SmartRowTolerance(const QStringList& words, const std::vector<QStringList>& candidates, int limit)
{
    int worst = 0;
    for (const QString& word : words) {
        int best = limit + 1;
        for (const QStringList& field : candidates) {
            for (const QString& c : field)
                if (c.contains(word)) {
                    best = 0;
                    break;
                }
            if (best == 0) break;
        }
        for (size_t f = 0; f < candidates.size() && best > worst; ++f)
            for (const QString& c : candidates[f]) {
                // Only a distance below the best so far, and within the limit, can matter.
                const int bound = std::min(best - 1, limit);
                if (bound < 0) break;
                best = std::min(best, LevenshteinDistance(word, c, bound));
            }
        if (best > limit) return limit + 1;
        worst = std::max(worst, best);
    }
    return worst;
}

std::vector<size_t> TActionSearch::SmartMatchingRows(
    const QStringList& words, size_t rows, const std::function<std::vector<QStringList>(size_t)>& candidatesOf)
{
    std::vector<size_t> kept;
    int lowest = SmartMaxTolerance;
    for (size_t i = 0; i < rows; ++i) {
        const int tolerance = SmartRowTolerance(words, candidatesOf(i), lowest);
        if (tolerance > lowest) continue;
        if (tolerance < lowest) {
            kept.clear();
            lowest = tolerance;
        }
        kept.push_back(i);
    }
    return kept;
}

QStringList TActionSearch::SmartWords() const
{
    return FSmartSearchValue.toUpper().split(u' ', Qt::SkipEmptyParts);
}

TActionSearch::TSmartScript TActionSearch::ParseSmartScript(const QString& script, const TPelTable& table,
                                                            TSqlTarget target)
{
    // The split points are found in the author's text: a value filled in later (typed words
    // holding " on " or " from ") cannot move them.
    const QString lower = script.toLower();
    const qsizetype on = lower.indexOf(QLatin1String(" on "));
    const qsizetype from = on < 0 ? -1 : lower.indexOf(QLatin1String(" from "), on + 3);
    if (on < 0 || from < 0) throw EEngineError("Smart search needs \" on \" and \" from \": " + script);
    TSmartScript parsed;
    const QString words = script.mid(7, std::max<qsizetype>(0, on - 8));
    // The words are only matched, never part of the statement: filled in as they are.
    parsed.Words = ExpandFieldRefs(words, this, AppPanel, table.Fields);
    QString fields = ExpandSqlRefs(script.mid(on + 4, from - on - 4), this, AppPanel, table.Fields, target);
    fields.remove(u' ').remove(QChar(0x60));
    parsed.Fields = fields.split(u',');
    parsed.Statement = "SELECT * " + ExpandSqlRefs(script.mid(from + 1), this, AppPanel, table.Fields, target);
    return parsed;
}

void TActionSearch::ApplySmartScript(const TPelTable& table, TSqlTarget target)
{
    TSmartScript parsed = ParseSmartScript(FScript, table, target);
    FSmartSearch = true;
    FSmartSearchValue = parsed.Words;
    FSearchFields = parsed.Fields;
    FSql = parsed.Statement;
}

void TActionSearch::FillSmartFromQuery(TPelmoraQuery& query, const QList<TColumnPair>& pairs, bool ordered)
{
    FMemoryDataset.Empty();
    FMemoryDataset.FIsOrdered = ordered;
    std::vector<bool> dates;
    const std::vector<int> indexes = QueryColumns(query, pairs, dates);
    QSqlQuery& q = query.SqlQuery();
    const QSqlRecord record = q.record();
    std::vector<int> searchIndexes;
    for (const QString& f : FSearchFields) searchIndexes.push_back(record.indexOf(f));
    const bool firstIsId = FirstFieldIsId(record);

    // One read of the query (forward-only on a background connection too), then one scoring pass.
    struct TRow {
        qint32 Id = 0;
        QStringList Values;
        std::vector<QStringList> Candidates;
    };
    std::vector<TRow> rows;
    for (; !query.Eof(); query.Next()) {
        TRow row;
        if (firstIsId) row.Id = q.value(0).toInt();
        for (size_t s = 0; s < searchIndexes.size(); ++s) {
            if (searchIndexes[s] < 0) throw EDatabaseError(MissingField(FSearchFields.at(qsizetype(s))));
            row.Candidates.push_back({q.value(searchIndexes[s]).toString().toUpper()});
        }
        for (size_t c = 0; c < indexes.size(); ++c) {
            if (indexes[c] < 0) throw EDatabaseError(MissingField(pairs.at(qsizetype(c)).Statement));
            const QVariant v = q.value(indexes[c]);
            // A null date-time reads as the time 0.
            row.Values << (dates[c] && v.isNull() ? FormatDateValue(0) : CellText(v, dates[c]));
        }
        rows.push_back(std::move(row));
    }
    const std::vector<size_t> kept =
        SmartMatchingRows(SmartWords(), rows.size(), [&rows](size_t i) { return rows[i].Candidates; });
    int position = 0;
    for (size_t i : kept) {
        auto r = std::make_unique<TMemoryRecord>();
        ++position;
        r->RecId = firstIsId ? rows[i].Id : position;
        r->Fields = std::move(rows[i].Values);
        FMemoryDataset.AddRecord(std::move(r));
    }
}
