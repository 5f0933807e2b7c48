#!/usr/bin/perl
# Writes a deterministic text PDF for the page-text benchmark: `pages` pages
# of 46 lines of Helvetica text each, in two sizes, with a heading per page.
#
#   perl bench/pdf_corpus.pl <file> [pages]      default: 300
use strict;
use warnings;

my ($file, $pages) = @ARGV;
die "usage: $0 <file> [pages]\n" unless defined $file;
$pages //= 300;

my $state = 0x1234567;
sub rnd {
  my ($n) = @_;
  $state ^= ($state << 13) & 0xFFFFFFFF;
  $state ^= ($state >> 17);
  $state ^= ($state << 5) & 0xFFFFFFFF;
  return $state % $n;
}
my @syl = qw(ka lo mi ne ra tu vo si pe da ri zo fa hu le mo ti ga be nu);
my @words = map { my $w = ''; $w .= $syl[rnd(scalar @syl)] for 0 .. 1 + rnd(3); $w } 1 .. 1500;

my @objects = ('<< /Type /Catalog /Pages 2 0 R >>', '',
               '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
               '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>');
my @kids;
for my $p (1 .. $pages) {
  my $content = "BT /F2 16 Tf 72 740 Td (Chapter $p) Tj ET\nBT /F1 10 Tf 12 TL 72 710 Td\n";
  for (1 .. 46) {
    my $line = join ' ', map { $words[rnd(scalar @words)] } 1 .. 9 + rnd(5);
    $content .= "($line) Tj T*\n";
  }
  $content .= "ET\n";
  push @objects, '<< /Length ' . length($content) . " >>\nstream\n${content}endstream";
  my $cid = scalar @objects;
  push @objects, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
               . "/Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents $cid 0 R >>";
  push @kids, scalar(@objects) . ' 0 R';
}
$objects[1] = '<< /Type /Pages /Kids [' . join(' ', @kids) . "] /Count $pages >>";
my $pdf = "%PDF-1.4\n";
my @offsets;
for my $i (0 .. $#objects) {
  push @offsets, length $pdf;
  $pdf .= ($i + 1) . " 0 obj\n$objects[$i]\nendobj\n";
}
my $xref = length $pdf;
$pdf .= "xref\n0 " . (@objects + 1) . "\n0000000000 65535 f \n";
$pdf .= sprintf("%010d 00000 n \n", $_) for @offsets;
$pdf .= "trailer\n<< /Size " . (@objects + 1) . " /Root 1 0 R >>\nstartxref\n$xref\n%%EOF\n";
open(my $fh, '>:raw', $file) or die "$file: $!";
print $fh $pdf;
close $fh;
