// A generated Markdown document in the program's dialect, for the document
// tool and dispatcher benchmarks.
#pragma once

#include <cstddef>
#include <iterator>
#include <random>
#include <string>

namespace vc::bench {

// A document in the program's dialect: front matter, prose with asset links
// and non-ASCII text, headings, sections, code, Mermaid, video and smart
// fences, table meta lines, and fixture listings like those of fetched
// sports pages.
inline std::string generate_document(std::size_t bytes) {
  std::mt19937 rng(42);
  std::string doc = "---\ntitle: Benchmark\ntags: [a, b]\n---\n";
  const char *prose[] = {
      "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.",
      "Die Bücher über Straßenbahnen liegen im Regal – bitte nicht verschieben.",
      "See ![diagram](asset://img-0042) and [the notes](asset://file-17.pdf) for details.",
      "  Indented line with **bold** and `code` and a trailing space ",
      "- list item with a hyphen - inside",
      "| col a | col b | col c |",
  };
  std::size_t section = 0;
  while (doc.size() < bytes) {
    doc += "## Section " + std::to_string(section++) + "\n\n";
    const int lines = 20 + static_cast<int>(rng() % 40);
    for (int i = 0; i < lines; ++i) {
      doc += prose[rng() % std::size(prose)];
      doc += '\n';
    }
    switch (rng() % 8) {
      case 0: doc += "```js\nconst a = 1;\n---\n```\n"; break;
      case 1: doc += "```mermaid\ngraph TD\nA-->B\n\nB-->C\n```\n"; break;
      case 2: doc += "```vellumcraft-youtube\nhttps://www.youtube.com/watch?v=abc123&t=42\n```\n"; break;
      case 3: doc += "&&&&kanban Board\ntodo: a\n***\n&&&&\n"; break;
      case 4: doc += "<!-- qel:table name=\"t1\" -->\nTable id=t2 cols=3\n"; break;
      case 5:
        doc += "ENGLAND - PREMIER-LEAGUE\n19:45\n1X\n[compare](https://site.test/compare/teams/red-vs-blue)\n"
               "[Redfield](/t/1) - [Blue Harbour](/t/2)\nLorwood - Saint Aubin\n";
        break;
      default: break;
    }
    doc += rng() % 3 == 0 ? "\n***\n\n" : "\n---\n\n";
  }
  // Cut to size on a character boundary.
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(doc[end]) & 0xC0) == 0x80) --end;
  doc.resize(end);
  return doc;
}

}  // namespace vc::bench
