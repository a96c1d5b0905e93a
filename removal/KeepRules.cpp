/*
 * Scores each file under the rule, larger being better, then keeps the highest in one pass.
 */
#include "removal/KeepRules.h"

TKeepChoice ChooseKept(const std::vector<TKeepCandidate>& group, TKeepRule rule)
{
    TKeepChoice choice;
    // First must leave here: scored, its files would all get 0 and report a tie.
    if (group.empty() || rule == TKeepRule::First)
        return choice;
    // How much better a file is for keeping: larger wins.
    auto score = [rule](const TKeepCandidate& c) -> int64_t {
        switch (rule) {
        case TKeepRule::Newest:
            return c.Time;
        case TKeepRule::Oldest:
            return -c.Time;
        case TKeepRule::ShortestPath:
            // Cast before negating, since minus on an unsigned length wraps.
            return -int64_t(c.PathLength);
        case TKeepRule::First:
            break;
        }
        return 0;
    };
    int64_t best = score(group[0]);
    for (size_t i = 1; i < group.size(); ++i) {
        const int64_t s = score(group[i]);
        if (s > best) {
            best = s;
            choice.Kept = i;
            // Ties among worse files no longer count: Newest with times 5, 5, 9 gives Kept 2, Tie
            // false.
            choice.Tie = false;
        } else if (s == best) {
            choice.Tie = true;
        }
    }
    return choice;
}
