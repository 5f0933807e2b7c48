// Paged listings: the guard that ends a listing whose pages repeat or never
// end, and the walk of a REST listing 100 elements per page.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "sync/core/rest.h"

namespace vc::sync {

// Guards a listing that walks pages: refuses a page key (cursor, link or page
// address) seen before and more than kMaxPages pages.
class PageGuard {
 public:
  static constexpr std::size_t kMaxPages = 1000;
  explicit PageGuard(std::string what) : what_(std::move(what)) {}
  Status next(const std::string &key);

 private:
  std::string what_;
  std::set<std::string> seen_;
};

// The failure texts of one REST listing: the page guard's (PageGuard),
// "<status_prefix> (<status>): <excerpt>", parse_prefix + the reader's
// message, and not_array.
struct ListingMessages {
  std::string_view listing;  // names the listing in the page guard's texts
  std::string_view status_prefix;
  std::string_view parse_prefix;
  std::string_view not_array;
};

// The array of one listing page, or its message.
Result<OrderedJson> listing_page_answer(const ListingMessages &messages, int status, std::string_view body);

// Walks a REST listing 100 elements per page: GET page_url(1), page_url(2),
// ... handing each page's array to `take`, until a page holds fewer than
// 100 elements. Page numbers never repeat; the guard bounds their number. A
// page that cannot be sent or read fails with the API's texts.
Status walk_listing(const RestApi &api, const ListingMessages &messages,
                    const std::function<std::string(std::size_t page)> &page_url,
                    const std::function<void(const OrderedJson &page)> &take);

}  // namespace vc::sync
