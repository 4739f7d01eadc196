// Binary search over a partitioned list: before(item) holds for a prefix of the list and for no
// item after it. Answers the index of the first item for which it does not hold (the list's length
// when it holds for all), in O(log n) calls of before.
export function partitionPoint(list, before) {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (before(list[mid])) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
