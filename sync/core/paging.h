// Paged listings: the guard that ends a listing whose pages repeat or never
// end, and the walk of a REST listing 100 elements per page.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/json.h"
#include "base/result.h"
#include "sync/core/rest.h"

namespace vc::sync {

// Guards a listing that walks pages, which has no page cap: a server that
// hands out a cursor again, or keeps answering pages of elements it already
// gave (one that ignores the page asked for), would otherwise hold the
// listing forever.
class PageGuard {
 public:
  explicit PageGuard(std::string what) : what_(std::move(what)) {}
  // Refuses a page key (cursor, link or page number) seen before.
  Status next(const std::string &key);
  // Refuses a page whose elements were all on earlier pages; an empty page
  // passes (it ends the listing).
  Status fresh(const OrderedJson &elements);

 private:
  std::string what_;
  std::set<std::string> seen_;
  std::unordered_set<std::size_t> elements_;  // hashes of the elements' JSON text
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
// 100 elements. A page that brings nothing new ends the walk with the
// guard's message; one that cannot be sent or read fails with the API's
// texts.
Status walk_listing(const RestApi &api, const ListingMessages &messages,
                    const std::function<std::string(std::size_t page)> &page_url,
                    const std::function<void(const OrderedJson &page)> &take);

}  // namespace vc::sync
