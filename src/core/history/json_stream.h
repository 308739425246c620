#pragma once

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <functional>
#include <istream>

namespace history {

using Json = nlohmann::json;

// Reads a JSON array from a stream one element at a time: only the element being read is held, so the
// memory does not grow with the file. Each element may take at most `element_cap` bytes of text and
// nest at most 64 deep. `sink` gets every element in order. Throws HistoryError for a stream that is
// not a JSON array, is cut short, or holds an element over the cap; `what` names the elements in that
// message ("conversation").
void for_each_element(std::istream &in, qint64 element_cap, const QString &what,
                      const std::function<void(Json &&)> &sink);

}  // namespace history
