#!/usr/bin/env python3
"""Writes a feed corpus: RSS 2.0 (with content and enclosures), Atom 1.0 and
RSS 1.0 documents of about 1 MB each, until the total passes the given size."""
import os, sys, random

out = sys.argv[1]
total_mb = int(sys.argv[2]) if len(sys.argv) > 2 else 60
os.makedirs(out, exist_ok=True)
rng = random.Random(7)
words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore".split()

def text(n):
    return " ".join(rng.choice(words) for _ in range(n))

def rss2(i):
    items = []
    for j in range(400):
        items.append(f"""<item><title>{text(8)} &amp; {j}</title><link>https://site{i}.test/p/{j}</link>
<guid isPermaLink="false">site{i}-{j}</guid><pubDate>Tue, 10 Jun 2003 09:{j % 60:02d}:00 +0530</pubDate>
<description><![CDATA[<p>{text(60)}</p>]]></description><content:encoded><![CDATA[<p>{text(200)}</p>]]></content:encoded>
<dc:creator>Author {j}</dc:creator><category>c{j % 7}</category>
<enclosure url="https://cdn.test/{i}/{j}.mp3" type="audio/mpeg" length="{j * 1000}"/></item>""")
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/" xmlns:dc="http://purl.org/dc/elements/1.1/">
<channel><title>Site {i}</title><link>https://site{i}.test/</link><description>{text(20)}</description>
{''.join(items)}</channel></rss>"""

def atom(i):
    entries = []
    for j in range(400):
        entries.append(f"""<entry><id>urn:site{i}:{j}</id><title type="html">{text(8)} &lt;b&gt;{j}&lt;/b&gt;</title>
<link rel="alternate" href="https://site{i}.test/e/{j}"/><published>2024-01-{j % 28 + 1:02d}T10:00:00.250+02:00</published>
<updated>2024-02-01T00:00:00Z</updated><author><name>A {j}</name></author><summary>{text(60)}</summary>
<content type="html">&lt;p&gt;{text(200)}&lt;/p&gt;</content></entry>""")
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom"><title>Atom {i}</title><id>urn:site{i}</id>
<link rel="alternate" href="https://site{i}.test/"/><updated>2024-02-01T00:00:00Z</updated>
{''.join(entries)}</feed>"""

def rss1(i):
    items = []
    for j in range(400):
        items.append(f"""<item rdf:about="https://site{i}.test/r/{j}"><title>{text(8)}</title><link>https://site{i}.test/r/{j}</link>
<description>{text(250)}</description><dc:date>2003-12-13T18:{j % 60:02d}:02Z</dc:date></item>""")
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/" xmlns:dc="http://purl.org/dc/elements/1.1/">
<channel rdf:about="https://site{i}.test/"><title>RDF {i}</title><link>https://site{i}.test/</link><description>d</description></channel>
{''.join(items)}</rdf:RDF>"""

size = 0
i = 0
makers = [("rss2", rss2, "xml"), ("atom", atom, "xml"), ("rss1", rss1, "xml")]
while size < total_mb * 1024 * 1024:
    name, make, ext = makers[i % len(makers)]
    doc = make(i).encode()
    with open(os.path.join(out, f"{i:04d}-{name}.{ext}"), "wb") as f:
        f.write(doc)
    size += len(doc)
    i += 1
print(f"{i} feeds, {size / 1048576:.1f} MiB in {out}")
