#pragma once
// Documents made for tests and benchmarks, written by hand so no tool is needed.
#include <string>
#include <vector>

namespace orvel::test::documents {

// A PDF with one page per text, its lines ("\n") set in 10-point Helvetica
// from the top of a letter-sized page; an empty text gives a page with only a
// drawn shape. Texts must not hold "(", ")" or "\".
std::string pdf(const std::vector<std::string>& pages);

} // namespace orvel::test::documents
