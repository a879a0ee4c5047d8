#include "search/SearchFixture.h"

#include "elements/ActionChart.h"
#include "support/ShownChart.h"
#include "engine/PelmoraUtilsImages.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QBarSeries>
#include <QHorizontalBarSeries>
#include <QLegend>
#include <QLegendMarker>
#include <QPieSeries>
#include <QValueAxis>

namespace {

// Three items; "descr" holds a colour and "name" a second number.
QList<TItem> items()
{
    return {{"A1", "7", "#FF0000", 10}, {"B2", "8.5", "#00FF00", 20}, {"C3", "9,25", "#0000FF", 15}};
}

QString resultFields()
{
    return Fields({Field("Code", "code"), Field("Name", "name"), Field("Price", "price"), Field("Description", "descr")});
}

QString series(const QStringList& items)
{
    return items.join(QChar(1));
}
QString item(const QString& values, const QString& colors = QString())
{
    return colors.isEmpty() ? values : values + QChar(11) + colors;
}

// What a chart shows of one series: its points' values, labels and colours.
struct TShownSeries {
    QList<double> values;
    QStringList labels;
    QList<QColor> colors;
    bool marks = false;
};

TShownSeries Shown(QAbstractSeries* s)
{
    TShownSeries out;
    if (auto* pie = qobject_cast<QPieSeries*>(s)) {
        for (QPieSlice* slice : pie->slices()) {
            out.values << slice->value();
            out.labels << slice->label();
            out.colors << slice->color();
            out.marks = slice->isLabelVisible();
        }
        return out;
    }
    return out;
}

// What a bar chart shows of one series: a set of the one bar series, labelled by the category
// axis (the bars' colours show only in a picture).
TShownSeries ShownBars(QChart* chart, int set)
{
    TShownSeries out;
    auto* bars = qobject_cast<QAbstractBarSeries*>(chart->series().value(0));
    if (!bars || set >= bars->count()) return out;
    QBarSet* s = bars->barSets()[set];
    for (int i = 0; i < s->count(); ++i) out.values << s->at(i);
    for (QAbstractAxis* axis : chart->axes())
        if (auto* categories = qobject_cast<QBarCategoryAxis*>(axis)) out.labels = categories->categories();
    out.marks = bars->isLabelsVisible();
    return out;
}

// The colours met along the bars' base line of a picture of the chart, left to right (lying
// bars: bottom up), each written as its letter in the key; other colours are passed over.
QString ColoursAlongTheBase(const TActionChart& chart, bool lying, const QList<QPair<QColor, QChar>>& key)
{
    const QImage picture = chart.FChart->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const auto letter = [&](int x, int y) {
        const QColor p = picture.pixelColor(x, y);
        for (const auto& [colour, l] : key)
            if (p == colour) return l;
        return QChar();
    };
    // The base is the plot area's outermost line with a bar's colour: lowest for upright bars,
    // leftmost for lying ones; the line two pixels inside it crosses every bar.
    auto* view = qobject_cast<QChartView*>(chart.FChart);
    const QRect plot =
        view->mapFromScene(ShownChart(chart)->mapToScene(ShownChart(chart)->plotArea())).boundingRect() & picture.rect();
    int base = lying ? picture.width() : -1;
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x)
            if (!letter(x, y).isNull()) base = lying ? std::min(base, x) : std::max(base, y);
    QString runs;
    const int length = lying ? picture.height() : picture.width();
    for (int i = 0; i < length; ++i) {
        const QChar l = lying ? letter(base + 2, picture.height() - 1 - i) : letter(i, base - 2);
        if (!l.isNull() && !runs.endsWith(l)) runs += l;
    }
    return runs;
}

}  // namespace

class ChartTest : public SearchTest {
protected:
    void SetUp() override
    {
        SearchTest::SetUp();
        RegisterActionChart();
        createItems(items());
    }
    void TearDown() override
    {
        ActionFactory().Unregister("Chart");
        SearchTest::TearDown();
    }
    // Loads the app whose run stops after the multi search S found all items; the chart C
    // follows and is not reached.
    void loadWithChart(const QStringList& chartItems)
    {
        AppBuilder a = app({P(110, "1"), P(76, "code"), P(109, "Not Equal"), P(73, "none"), P(27, resultFields())});
        a.action("C", "Chart", chartItems);
        load(a);
    }
    // The chart C with these items over S, run once.
    TActionChart* chart(const QStringList& chartItems)
    {
        loadWithChart(QStringList{P(1, "0"), P(2, "0"), P(4, "200"), P(3, "150"), P(313, "S"), P(316, "Code")} +
                      chartItems);
        auto* c = dynamic_cast<TActionChart*>(panel->FindAction("C"));
        EXPECT_EQ(search()->GetDataset()->GetRecordCount(), 3);
        if (c) {
            EXPECT_EQ(c->Execute(false), faNext);
        }
        return c;
    }
};

TEST_F(ChartTest, EachKindShowsOneSeriesPerItemWithValuesLabelsAndColours)
{
    const QList<QColor> palette{ChartColor(0), ChartColor(1), ChartColor(2)};
    const QList<QColor> own{QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
    for (const int type : {0, 1}) {
        SCOPED_TRACE(type);
        TActionChart* c = chart({P(314, QString::number(type)), P(315, series({item("Price"), item("Name", "Description")}))});
        ASSERT_NE(c, nullptr);
        const QList<QAbstractSeries*> shown = ShownChart(*c)->series();
        ASSERT_EQ(shown.size(), 2);
        EXPECT_EQ(shown[0]->metaObject(), &QPieSeries::staticMetaObject);
        const TShownSeries price = Shown(shown[0]);
        EXPECT_EQ(price.values, (QList<double>{10, 20, 15}));
        EXPECT_EQ(price.labels, (QStringList{"A1", "B2", "C3"}));
        EXPECT_EQ(price.colors, palette);
        const TShownSeries name = Shown(shown[1]);
        EXPECT_EQ(name.values, (QList<double>{7, 8.5, 9.25}));
        EXPECT_EQ(name.labels, (QStringList{"A1", "B2", "C3"}));
        EXPECT_EQ(name.colors, own);
    }
    // Bars: one bar series with a set per item, so that the items stand side by side.
    const struct {
        int type;
        const QMetaObject* seriesClass;
    } bars[] = {{2, &QBarSeries::staticMetaObject}, {3, &QHorizontalBarSeries::staticMetaObject}};
    for (const auto& k : bars) {
        SCOPED_TRACE(k.type);
        TActionChart* c = chart({P(314, QString::number(k.type)), P(315, series({item("Price"), item("Name", "Description")}))});
        ASSERT_NE(c, nullptr);
        QChart* shown = ShownChart(*c);
        ASSERT_EQ(shown->series().size(), 1);
        EXPECT_EQ(shown->series()[0]->metaObject(), k.seriesClass);
        ASSERT_EQ(qobject_cast<QAbstractBarSeries*>(shown->series()[0])->count(), 2);
        const TShownSeries price = ShownBars(shown, 0);
        EXPECT_EQ(price.values, (QList<double>{10, 20, 15}));
        EXPECT_EQ(price.labels, (QStringList{"A1", "B2", "C3"}));
        const TShownSeries name = ShownBars(shown, 1);
        EXPECT_EQ(name.values, (QList<double>{7, 8.5, 9.25}));
    }
}

// Each bar takes its own point's colour, the palette's by record number or the record's colour
// column, and the two series stand side by side in each category: along the bars' base the
// colours alternate between the series, from record to record.
TEST_F(ChartTest, EachBarTakesItsPointsColourBesideTheOtherSeries)
{
    const QList<QPair<QColor, QChar>> key{{ChartColor(0), u'a'}, {ChartColor(1), u'b'}, {ChartColor(2), u'c'},
                                          {QColor(255, 0, 0), u'R'}, {QColor(0, 255, 0), u'G'},
                                          {QColor(0, 0, 255), u'B'}};
    for (const int type : {2, 3}) {
        for (const bool legend : {false, true}) {
            SCOPED_TRACE(QString("type %1 legend %2").arg(type).arg(legend).toStdString());
            TActionChart* c = chart({P(314, QString::number(type)), P(321, legend ? "1" : "0"),
                                     P(315, series({item("Price"), item("Name", "Description")}))});
            ASSERT_NE(c, nullptr);
            c->resize(400, 300);
            EXPECT_EQ(ColoursAlongTheBase(*c, type == 3, key), "aRbGcB");
            // Resized, the colours still meet their bars.
            c->resize(250, 420);
            EXPECT_EQ(ColoursAlongTheBase(*c, type == 3, key), "aRbGcB");
            // The legend names each series in one colour: the palette's first, the colour column's first.
            const QList<QLegendMarker*> markers = ShownChart(*c)->legend()->markers();
            ASSERT_EQ(markers.size(), 2);
            EXPECT_EQ(markers[0]->brush().color(), ChartColor(0));
            EXPECT_EQ(markers[1]->brush().color(), QColor(255, 0, 0));
        }
    }
}

TEST_F(ChartTest, MarksShowExactlyWhenTheLegendIsHidden)
{
    for (const int type : {0, 2}) {
        for (const bool legend : {false, true}) {
            TActionChart* c = chart({P(314, QString::number(type)), P(321, legend ? "1" : "0"), P(315, item("Price"))});
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(ShownChart(*c)->legend()->isVisible(), legend);
            const bool marks = type == 0 ? Shown(ShownChart(*c)->series()[0]).marks : ShownBars(ShownChart(*c), 0).marks;
            EXPECT_EQ(marks, !legend) << type;
        }
    }
}

TEST_F(ChartTest, RunningAgainReplacesTheSeries)
{
    TActionChart* c = chart({P(314, "2"), P(315, series({item("Price"), item("Name")}))});
    ASSERT_NE(c, nullptr);
    c->Execute(false);
    ASSERT_EQ(ShownChart(*c)->series().size(), 1);
    EXPECT_EQ(qobject_cast<QAbstractBarSeries*>(ShownChart(*c)->series()[0])->count(), 2);
    EXPECT_EQ(ShownChart(*c)->axes().size(), 2);
}

TEST_F(ChartTest, FixedMaximumAndIncrementGoOnTheValueAxis)
{
    const struct {
        int type;
        QStringList extra;
        Qt::Alignment valueSide;
        double max;
        double step;
    } cases[] = {
        {2, {P(319, "100"), P(323, "20")}, Qt::AlignLeft, 100, 20},
        {3, {P(319, "100"), P(323, "20")}, Qt::AlignBottom, 100, 20},
        {2, {P(319, "50")}, Qt::AlignLeft, 50, 0},
        {2, {P(323, "20")}, Qt::AlignLeft, 20, 0},  // no maximum: the axis chooses (up to 20)
        // A small step on a large maximum is widened to a multiple of itself: at most 25 ticks.
        {2, {P(319, "10000"), P(323, "1")}, Qt::AlignLeft, 10000, 400},
        {3, {P(319, "100000000"), P(323, "1")}, Qt::AlignBottom, 1e8, 4e6},
        {2, {P(319, "100"), P(323, "3")}, Qt::AlignLeft, 100, 6},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.extra.join('|').toStdString());
        TActionChart* c = chart(QStringList{P(314, QString::number(k.type)), P(315, item("Price"))} + k.extra);
        ASSERT_NE(c, nullptr);
        const QList<QAbstractAxis*> axes = ShownChart(*c)->axes(k.valueSide == Qt::AlignLeft ? Qt::Vertical : Qt::Horizontal);
        ASSERT_EQ(axes.size(), 1);
        auto* value = qobject_cast<QValueAxis*>(axes[0]);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->alignment(), k.valueSide);
        EXPECT_EQ(value->max(), k.max);
        if (k.step > 0) {
            EXPECT_EQ(value->tickType(), QValueAxis::TicksDynamic);
            EXPECT_EQ(value->tickInterval(), k.step);
        } else {
            EXPECT_EQ(value->tickType(), QValueAxis::TicksFixed);
        }
        auto* labels = qobject_cast<QBarCategoryAxis*>(
            ShownChart(*c)->axes(k.valueSide == Qt::AlignLeft ? Qt::Horizontal : Qt::Vertical).value(0));
        ASSERT_NE(labels, nullptr);
        EXPECT_EQ(labels->categories(), (QStringList{"A1", "B2", "C3"}));
    }
}

TEST_F(ChartTest, MissingSearchColumnsOrNumbersFailTheAction)
{
    const struct {
        QStringList items;
        const char* error;
    } cases[] = {
        {{P(315, item("Price"))}, nullptr},
        {{P(313, "Nobody"), P(315, item("Price"))}, "Nobody"},
        {{P(315, item("Weight"))}, "Weight"},
        {{P(315, item("Price", "Paint"))}, "Paint"},
        {{P(315, item("Code"))}, "A1"},
        {{P(315, item("Price", "Code"))}, "not a valid"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.items.join('|').toStdString());
        loadWithChart(k.items + QStringList{P(313, "S"), P(316, "Code")});
        auto* c = dynamic_cast<TActionChart*>(panel->FindAction("C"));
        ASSERT_NE(c, nullptr);
        if (!k.error) {
            EXPECT_NO_THROW(c->Execute(false));
            continue;
        }
        try {
            c->Execute(false);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(k.error)) << e.what();
        }
    }
}
