/*
 * Walks a paged REST listing and ends it with an error when the server repeats itself. For each
 * page walk_listing checks the page key, sends the request, checks the answer and then its
 * elements, and only after that calls `take`; a refused page is not handed over, but the pages
 * before it already were.
 */
#include "sync/core/paging.h"

#include "sync/text_rules.h"

namespace vc::sync {

Status PageGuard::next(const std::string &key) {
  if (!seen_.insert(key).second) return Error::unavailable(what_ + " stopped: the same page came back twice");
  return {};
}

Status PageGuard::fresh(const OrderedJson &elements) {
  if (!elements.is_array() || elements.empty()) return {};
  bool any_new = false;
  for (const OrderedJson &element : elements) {
    // The insert stands left of `||` so that it runs for each element; the other way round,
    // elements after the first new one would not be remembered.
    any_new = elements_.insert(std::hash<std::string>{}(dump_json(element))).second || any_new;
  }
  if (!any_new) return Error::unavailable(what_ + " stopped: a page brought nothing new");
  return {};
}

Result<OrderedJson> listing_page_answer(const ListingMessages &messages, int status, std::string_view body) {
  if (status < 200 || status > 299) {
    return Error{http_status_error_code(status), std::string(messages.status_prefix) + " (" +
                                                    std::to_string(status) + "): " + error_body_excerpt(body)};
  }
  auto parsed = parse_answer_json(body);
  if (!parsed.ok()) return Error::unavailable(std::string(messages.parse_prefix) + parsed.error());
  if (!parsed->is_array()) return Error::unavailable(std::string(messages.not_array));
  return std::move(parsed).value();
}

Status walk_listing(const RestApi &api, const ListingMessages &messages,
                    const std::function<std::string(std::size_t page)> &page_url,
                    const std::function<void(const OrderedJson &page)> &take) {
  PageGuard guard{std::string(messages.listing)};
  for (std::size_t page = 1;; ++page) {
    VC_TRY_STATUS(guard.next(std::to_string(page)));
    VC_TRY(const Answer answer, api.send(api.request("GET", page_url(page))));
    VC_TRY(const OrderedJson items, listing_page_answer(messages, answer.status, answer.body));
    VC_TRY_STATUS(guard.fresh(items));
    take(items);
    // A full page may have more behind it: 200 elements take three requests, the last one answered
    // by an empty page.
    if (items.size() < 100) return {};
  }
}

}  // namespace vc::sync
