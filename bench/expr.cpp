// Parse and evaluation speed of app expressions: a typical comparison and a long expression,
// and a comparison evaluated 10,000 times as the engine does it now (parsed once, names read at
// every evaluation) and as a parse before every evaluation would.

#include "expr/vxExpr.h"
#include "expr/vxExprFunctions.h"
#include "platform/FormatSettings.h"

#include "BenchRatios.h"

#include <benchmark/benchmark.h>

namespace {

// AND binds tighter than "=": authors bracket the comparisons
const QString kComparison = "(IF(Qty * Price > 100; 'big'; 'small') = 'big') AND (Status <> 'closed')";

QString longExpression()
{
    QString s = "0";
    for (int i = 0; i < 200; ++i)
        s += QString(" + IF(Qty > %1; ROUND(Price * %1 / 3); LEN(UPPER(Status)))").arg(i);
    return s;
}

struct Host {
    TvxExprEnvironment env;
    Host()
    {
        setFormatSettings(FormatSettings{});
        RegisterExprFunctions(env);
        env.SetOnAddVariable([](TvxRPNExpr&, const QString& name) {
            if (name == "Qty") return TvxValue::Text("12");
            if (name == "Price") return TvxValue::Text("9.5");
            if (name == "Status") return TvxValue::Text("open");
            return TvxValue();
        });
    }
};

void parse(benchmark::State& state, const QString& text)
{
    Host host;
    TvxRPNExpr expr(&host.env);
    for (auto _ : state) {
        expr.Variables().Clear();
        expr.SetExpression(text);
        expr.Prepare();
    }
}

void evaluate(benchmark::State& state, const QString& text)
{
    Host host;
    TvxRPNExpr expr(&host.env);
    expr.SetExpression(text);
    expr.Prepare();
    for (auto _ : state) benchmark::DoNotOptimize(expr.GetValue());
}

// What the engine does for every comparison: clear, parse, evaluate.
void parseAndEvaluate(benchmark::State& state, const QString& text)
{
    Host host;
    TvxRPNExpr expr(&host.env);
    for (auto _ : state) benchmark::DoNotOptimize(expr.Evaluate(text));
}

constexpr int Evaluations = 10000;

void comparisonParsedEveryTime(benchmark::State& state)
{
    Host host;
    TvxRPNExpr expr(&host.env);
    for (auto _ : state)
        for (int i = 0; i < Evaluations; ++i) benchmark::DoNotOptimize(expr.Evaluate(kComparison));
}

void comparisonKept(benchmark::State& state)
{
    Host host;
    TvxExprCache cache(&host.env, host.env.OnAddVariable());
    for (auto _ : state)
        for (int i = 0; i < Evaluations; ++i) benchmark::DoNotOptimize(cache.Evaluate(kComparison));
}

}  // namespace

BENCHMARK(comparisonParsedEveryTime)->Unit(benchmark::kMillisecond);
BENCHMARK(comparisonKept)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse, comparison, kComparison);
BENCHMARK_CAPTURE(evaluate, comparison, kComparison);
BENCHMARK_CAPTURE(parseAndEvaluate, comparison, kComparison);
BENCHMARK_CAPTURE(parse, long_expression, longExpression());
BENCHMARK_CAPTURE(evaluate, long_expression, longExpression());
BENCHMARK_CAPTURE(parseAndEvaluate, long_expression, longExpression());

int main(int argc, char** argv)
{
    return RunWithRatios(argc, argv,
                         {{"comparison x10,000: kept parse / parse every time", "comparisonKept",
                           "comparisonParsedEveryTime"}});
}
