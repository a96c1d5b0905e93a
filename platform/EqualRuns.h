#pragma once
// Walking a sorted range run by run, where a run is the longest stretch of
// elements equal to its first one.
#include <iterator>
#include <type_traits>

// Calls fn(first, last) for each run of [begin, end) in order; equal(a, b)
// tells whether b belongs to the run that a starts. When fn returns bool,
// false stops the walk and is returned; otherwise the walk returns true.
template <class TIter, class TEqual, class TFn>
bool ForEachEqualRun(TIter begin, TIter end, TEqual equal, TFn fn)
{
    for (TIter k = begin; k != end;) {
        TIter e = std::next(k);
        while (e != end && equal(*k, *e))
            ++e;
        if constexpr (std::is_same_v<std::invoke_result_t<TFn&, TIter, TIter>, bool>) {
            if (!fn(k, e))
                return false;
        } else {
            fn(k, e);
        }
        k = e;
    }
    return true;
}
