#!/usr/bin/env python3
"""Writes the small seed corpora of the fuzzers into corpus/<fuzzer>/.

The parse engine fuzzer reads its input through FuzzedDataProvider: texts from the front (a backslash
followed by another character ends a text), numbers and flags from the back, the body in between.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def put(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


# Mail date headers.
for i, text in enumerate([
    "Wed, 12 Jan 2005 10:11:12 +0000",
    "Jan 12 10:11:12 2005",
    "01/12/2005 10:11:12",
    "2005/01/12 10:11",
    "1/12/05",
    "3 Feb 99 7:05",
]):
    put("date_reader", "date%d" % i, text.encode())

# Parser rules over an order mail (lines end in CR).
BODY = ("Thank you for your order!\rOrder Number: 1234\rName: John Smith\rQty: 2\rQty: 3\r"
        "Price: 19.95 USD\rTotal 39.90\r(Ann) Buyer\rAddress:\r1 Main St\rApt 2\rSpringfield, IL\r62701\rUSA\r"
        "Springfield IL 62701\rToronto, ON M5V 2T6 Canada\r").encode("latin-1")


def text(s):
    return s.encode("latin-1").replace(b"\\", b"\\\\") + b"\\;"


def small(value, low, high):
    # flag byte 0 (take the small range), then one byte for a range below 256
    return [0, value - low]


def engine_seed(positioning, data_rule, row, col, match, copy, forward, token, until, table=0, name=0):
    back = [0]                                    # Latin-1 texts
    back += [positioning + 1, data_rule + 1]
    back += small(row, -4, 8) + small(col, -8, 24) + small(match, 0, 4) + small(copy, -2, 40)
    back += [int(forward), 1, 0, 1, 0]            # direction, case-sensitive, whole words, until options
    back += [table + 1, 0, 0, 1, name]            # group, markers, a catalogue name, its index
    back += [0, 0, 0, 0]                          # search start and span
    back += [1, 0, 0]                             # one parser, number 0, exact subject
    front = text(token) + text(until) + text("") + text("Order") + text("") + text("order")
    return front + BODY + bytes(reversed(back))


for i, args in enumerate([
    (0, 2, 3, 7, 1, 1, True, "", ""),
    (1, 0, 0, 0, 2, 3, True, "Qty:", ""),
    (1, 1, 0, 0, 1, 1, False, "USD", ": "),
    (4, 2, 1, 2, 1, 1, True, "Address:", ""),
    (5, 4, 1, 0, 1, 1, True, "Address:", ""),
    (6, 3, -1, 0, 1, 5, False, "Total", ""),
    (2, 6, 0, 0, 1, 1, True, "Toronto", ""),
]):
    put("parse_engine", "rule%d" % i, engine_seed(*args))

# Parser and rules files: the engine's delimited export, 0xFE between fields, CR LF line ends.
SEP = b"\xfe"


def table(rows):
    return b"".join(SEP.join(r) + b"\r\n" for r in rows)


put("parser_file", "parsers.EMP", table([
    [b"Description", b"Subject", b"PartialMatch", b"HasItems", b"FromEmail"],
    [b"Shop", b"Order", b"True", b"3", b"sales@shop.example"],
    [b'"Quoted ""name"""', b'"Sub\xfeject"', b"F", b"", b""],
]))
put("parser_file", "rules.PIT", table([
    [b"Positioning", b"DataRules", b"Row", b"Col", b"Match", b"Token", b"UntilFound", b"CopyChars",
     b"DataItem", b"DataItemTable", b"ForwardCopy", b"MatchCaseSensitive", b"MatchWholeWords",
     b"UntilFoundCaseSensitive", b"UntilFoundWholeWords"],
    [b"1", b"2", b"0", b"0", b"1", b'"Name: \xff"', b"", b"1", b"LastName", b"0", b"T", b"T", b"F", b"True", b"False"],
    [b"4", b"1", b"-2", b"7", b"3", b"Qty:", b"\x80 end", b"99999", b"Quantity", b"1", b"0", b"1", b"0", b"1", b"0"],
]))
put("parser_file", "fewcolumns.PIT", table([[b"Token", b"Extra", b"Positioning"], [b"Total", b"x", b"0"], [b""]]))
put("parser_file", "badnumber.PIT", table([[b"Positioning", b"Row"], [b"1", b"two"]]))
put("parser_file", "openquote.EMP", b'Description\xfeSubject\r\n"Shop\xfeOrder\r\n')
