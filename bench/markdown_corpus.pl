#!/usr/bin/perl
# Writes a deterministic corpus of Markdown notes for the local-search
# benchmark: folders of .md files (headings, paragraphs, lists, code fences,
# some non-ASCII words, one file in ten with CRLF line endings), with rare
# planted phrases for the queries, plus some files the search must pass
# over (.txt, .markdown). Stops once `megabytes` of Markdown are written.
#
#   perl bench/markdown_corpus.pl <dest dir> [megabytes]     default: 220
use strict;
use warnings;
use File::Path qw(make_path);

my ($dest, $mb) = @ARGV;
die "usage: $0 <dest dir> [megabytes]\n" unless defined $dest;
$mb //= 220;
my $limit = $mb * 1024 * 1024;

# A small deterministic generator (xorshift), so every run writes the same
# corpus.
my $state = 0x2545F491;
sub rnd {
  my ($n) = @_;
  $state ^= ($state << 13) & 0xFFFFFFFF;
  $state ^= ($state >> 17);
  $state ^= ($state << 5) & 0xFFFFFFFF;
  return $state % $n;
}

my @syl = qw(ka lo mi ne ra tu vo si pe da ri zo fa hu le mo ti ga be nu cho sha pri);
my @words;
for my $i (0 .. 1999) {
  my $w = '';
  $w .= $syl[rnd(scalar @syl)] for 0 .. 1 + rnd(3);
  push @words, $w;
}
push @words, qw(café naïve Grüße señal überall smørrebrød);

# A pool of sentences to draw from (drawing is what makes the corpus
# quick to write), a few with the planted phrases.
my @pool;
for my $i (0 .. 49999) {
  my $n = 6 + rnd(12);
  my @s = map { $words[rnd(scalar @words)] } 1 .. $n;
  $s[0] = ucfirst $s[0];
  my $r = rnd(4000);
  if ($r == 0) { splice @s, rnd($n), 0, 'cobalt bridge' }
  elsif ($r == 1) { splice @s, rnd($n), 0, 'cobalt-' . (100 + rnd(900)) }
  push @pool, join(' ', @s) . '.';
}
sub sentence { return $pool[rnd(scalar @pool)] }

mkdir $dest;
my ($written, $file) = (0, 0);
while ($written < $limit) {
  my $dir = sprintf('%s/area-%02d/topic-%03d', $dest, $file % 37, int($file / 37) % 211);
  make_path($dir) unless -d $dir;
  my @lines = ('# ' . join(' ', map { ucfirst $words[rnd(scalar @words)] } 1 .. 3), '');
  my $target = 4000 + rnd(40000);
  my $size = 0;
  while ($size < $target) {
    my $kind = rnd(10);
    my @block;
    if ($kind < 6) { push @block, sentence() . ' ' . sentence() for 1 .. 1 + rnd(4) }
    elsif ($kind < 8) { push @block, '- ' . sentence() for 1 .. 2 + rnd(5) }
    elsif ($kind < 9) { push @block, '```', (map { '    ' . $words[rnd(scalar @words)] . '(' . rnd(99) . ');' } 1 .. 3 + rnd(6)), '```' }
    else { push @block, '## ' . ucfirst($words[rnd(scalar @words)]) . ' ' . $words[rnd(scalar @words)] }
    push @lines, @block, '';
    $size += length($_) + 1 for @block;
  }
  my $eol = rnd(10) == 0 ? "\r\n" : "\n";
  my $text = join($eol, @lines) . $eol;
  my $name = sprintf('%s/note-%06d.md', $dir, $file);
  open(my $fh, '>:raw', $name) or die "$name: $!";
  print $fh $text;
  close $fh;
  $written += length($text);
  if ($file % 50 == 0) {
    open(my $other, '>', sprintf('%s/note-%06d.txt', $dir, $file)) or die $!;
    print $other "cobalt bridge\n";
    close $other;
  }
  ++$file;
}
print "$file files, $written bytes of Markdown in $dest\n";
