"""Model names with letters beyond ASCII, under a UTF-8 and the C locale:
names typed into the file dialog are file names in the locale's encoding,
and the file names listed show as the letters they encode. What a list
shows is judged against the program's own drawing of the same letters
under the C locale, where names pass as they are."""
import os
import time
import unittest

import numpy as np

import modelpair
from test_filemenu_x import FileMenuCase, info_texts, line_curve, shape, text_width
from xsession import wait_until

UTF8 = "C.UTF-8"
PROJECT_LABEL = (slice(989, 1020), slice(1064, 1200))  # right of the info line


class NamesCase(FileMenuCase):
    programs = ("KURVO",)

    def start_in(self, locale):
        """kurvo under the locale, in a fresh X session's project. The letters
        typed beyond ASCII then get keys of their own: xdotool would otherwise
        bind each to a scratch key while typing, and a client that reads the
        key before it learns of the new binding loses the letter. They are
        bound once kurvo is connected: the server, left without clients,
        resets and drops the binding."""
        p = self.start(env=self.server.env(LC_ALL=locale, LANG=locale))
        bound = self.server.run("xmodmap", "-e", "keycode 197 = ntilde Ntilde", "-e", "keycode 202 = uacute Uacute")
        self.assertEqual(bound.returncode, 0, bound.stderr)
        keys = self.server.run("xmodmap", "-pke").stdout
        self.assertIn("keycode 197 = ntilde", keys)
        self.assertIn("keycode 202 = uacute", keys)
        return p

    def restart_server(self):
        self.server.stop()
        self.setUp()

    def write_pair(self, name: bytes, x=3.0):
        """A model pair of one straight curve under that file name (bytes)."""
        directory = os.fsencode(self.models())
        os.makedirs(directory, exist_ok=True)
        enn, dyn = modelpair.encode([line_curve(x)])
        for suffix, data in ((b".enn", enn), (b".dyn", dyn)):
            with open(os.path.join(directory, name + suffix), "wb") as f:
                f.write(data)

    def listed_row(self):
        """File > Open model: the first row of the list as drawn (pixels of
        the row's band, relative to the dialog), the dialog left open."""
        self.menu("f", "o")
        window = wait_until(lambda: self.dialog("Open model..."))
        self.assertIsNotNone(window, "no open dialog: " + self.p.stdout()[-1500:])
        time.sleep(0.6)
        return self.shown_rows(window, 1)[0]

    def model_files(self):
        return sorted(os.listdir(os.fsencode(self.models())))


class Typed(NamesCase):
    def test_a_typed_name_is_saved_in_the_locales_encoding(self):
        for locale, file_name in ((UTF8, b"gn\xc3\xba_p"), ("C", b"gn\xfa_p")):
            with self.subTest(locale=locale):
                self.restart_server()
                self.start_in(locale)
                self.save_as("gnú")
                self.assertTrue(wait_until(lambda: file_name + b".dyn" in self.model_files()),
                                f"{self.model_files()}\n" + self.p.stdout()[-1500:])
                self.assertEqual(self.model_files(), [file_name + b".dyn", file_name + b".enn"])
                self.assertTrue(self.p.alive())


    def test_a_tab_types_nothing_into_a_name(self):
        """Save model as "a", Tab, "b", Return: the Tab is no part of the
        name; the pair is "ab", listed and offered again as such."""
        self.start_in(UTF8)
        self.menu("f", "s")
        self.assertTrue(wait_until(lambda: self.dialog("Save model as...")), "no save dialog")
        self.x("type", "--delay", "20", "a\tb")
        self.x("key", "Return")
        self.assertTrue(wait_until(lambda: len(self.model_files()) == 2), self.p.stdout()[-1500:])
        time.sleep(0.3)
        self.assertEqual(self.model_files(), [b"ab_p.dyn", b"ab_p.enn"])
        self.assertTrue(self.p.alive())

    def test_a_typed_project_name_is_made_in_the_locales_encoding(self):
        """Project > New "ñandú": the project's directory and the current-project
        file hold the name in the locale's encoding; the status area shows
        the same letters under both locales."""
        labels = {}
        for locale, name in ((UTF8, "ñandú".encode()), ("C", b"\xf1and\xfa")):
            with self.subTest(locale=locale):
                self.restart_server()
                self.start_in(locale)
                self.menu("f", "p", "n")
                self.assertTrue(wait_until(lambda: self.dialog("New project...")))
                self.answer("ñandú")
                root = os.fsencode(self.server.project_root.name)
                self.assertTrue(wait_until(lambda: os.path.isdir(
                    os.path.join(root, b"projects", name + b"_prj", b"prxenv"))),
                    os.listdir(os.path.join(root, b"projects")))
                with open(os.path.join(root, b"curproject"), "rb") as f:
                    self.assertEqual(f.read(), name + b"\n")
                labels[locale] = self.settled(PROJECT_LABEL)
        np.testing.assert_array_equal(labels[UTF8], labels["C"], "the project label differs")


class Listed(NamesCase):
    def row_for(self, locale, file_name):
        self.restart_server()
        self.write_pair(file_name)
        self.start_in(locale)
        return self.listed_row()

    def open_listed_and_copy(self, cx, cy):
        """Takes the listed row at (cx, cy) by a double click; the file it
        names opens: its curve comes back in a save as "copy"."""
        self.x("mousemove", str(cx), str(cy), "click", "1")
        time.sleep(0.5)
        self.x("click", "1")
        self.assertTrue(wait_until(lambda: self.dialog("Open model...") is None),
                        "the listed name was not taken")
        self.save_as("copy")
        self.wait_pair("copy_p")
        self.assertEqual(shape(self.decoded("copy_p")), shape([line_curve(3.0)]),
                         self.p.stdout()[-1500:])

    def test_a_utf8_name_is_listed_as_its_letters_and_opens(self):
        # Under the C locale the Latin-1 bytes of "ñandú" are listed as they are.
        latin1, _ = self.row_for("C", b"\xf1and\xfa_p")
        shown, (cx, cy) = self.row_for(UTF8, "ñandú_p".encode())
        self.assertTrue(np.any(shown != shown[0, 0]), "the row shows nothing")
        np.testing.assert_array_equal(shown, latin1, "the UTF-8 name is not shown as ñandú")
        # Taken from the list, the name opens its own file.
        self.open_listed_and_copy(cx, cy)

    def test_a_name_that_does_not_decode_is_listed_escaped(self):
        # The Latin-1 bytes are no UTF-8: listed as the text \xf1and\xfa.
        shown, _ = self.row_for(UTF8, b"\xf1and\xfa_p")
        self.assert_row_shows(shown, "\\xf1and\\xfa")
        self.assertTrue(self.p.alive(), self.p.stderr())
        self.assertNotIn("ERROR", self.p.stderr())

    def test_two_files_never_show_as_one_name(self):
        r""""a\xff" with a backslash and "a" with the byte 0xff: listed apart
        (the backslash doubled, the byte escaped), in the order of what
        they show; chosen in Save model as, each row's own file is asked
        about and replaced, the other left as it was."""
        literal, byte = b"a\\xff_p", b"a\xff_p"
        for choose, other, shown in ((1, literal, "a\\xff"), (0, byte, "a\\\\xff")):
            with self.subTest(shown=shown):
                self.restart_server()
                self.write_pair(literal, 1.0)
                self.write_pair(byte, 2.0)
                self.start_in(UTF8)
                self.menu("f", "s")
                window = wait_until(lambda: self.dialog("Save model as..."))
                self.assertIsNotNone(window, "no save dialog")
                time.sleep(0.6)
                rows = self.shown_rows(window, 2)
                self.assert_row_shows(rows[0][0], "a\\\\xff")
                self.assert_row_shows(rows[1][0], "a\\xff")
                target = (literal, byte)[choose]
                kept = os.path.join(os.fsencode(self.models()), other + b".dyn")
                with open(kept, "rb") as f:
                    before = f.read()
                written = os.path.join(os.fsencode(self.models()), target + b".dyn")
                stamp = os.stat(written).st_mtime_ns
                # One click shows the name, a second on the same row takes it.
                self.x("mousemove", *map(str, rows[choose][1]), "click", "1")
                time.sleep(0.5)
                self.x("click", "1")
                time.sleep(0.5)
                self.answer("y")
                self.assertTrue(wait_until(lambda: os.stat(written).st_mtime_ns != stamp),
                                f"{self.model_files()}\n" + self.p.stdout()[-1500:])
                with open(kept, "rb") as f:
                    self.assertEqual(f.read(), before, "the other file was replaced")
                self.assertEqual(len(self.model_files()), 4, self.model_files())

    def test_a_listed_name_with_a_control_character_is_not_saved_over(self):
        r"""A pair named "a", Tab, "b" (made outside kurvo) is listed as
        a\x09b; chosen in Save model as and confirmed, the save is refused
        with the reason in the info line, and nothing is written."""
        name = b"a\tb_p"
        self.write_pair(name)
        p = self.start("debug", "2", env=self.server.env(LC_ALL=UTF8, LANG=UTF8))
        before = {f: os.stat(os.path.join(os.fsencode(self.models()), f)).st_mtime_ns
                  for f in self.model_files()}
        self.menu("f", "s")
        window = wait_until(lambda: self.dialog("Save model as..."))
        self.assertIsNotNone(window, "no save dialog")
        time.sleep(0.6)
        (row, centre), = self.shown_rows(window, 1)
        self.assert_row_shows(row, "a\\x09b")
        start = len(p.stdout())
        self.x("mousemove", *map(str, centre), "click", "1")
        time.sleep(0.5)
        self.x("click", "1")
        time.sleep(0.5)
        self.answer("y")
        said = wait_until(lambda: [t for t in info_texts(p, start) if "control character" in t])
        self.assertTrue(said, p.stdout()[start:][-1500:])
        self.assertIn("not saved", said[-1])
        self.assertIn("a\\x09b", said[-1])
        time.sleep(0.5)
        self.assertEqual({f: os.stat(os.path.join(os.fsencode(self.models()), f)).st_mtime_ns
                          for f in self.model_files()}, before)
        # Nor is the name offered again: the next save dialog's field is empty.
        self.menu("f", "s")
        self.assertTrue(wait_until(lambda: self.dialog("Save model as...")), "no save dialog")
        self.x("key", "Return")
        self.assertTrue(wait_until(lambda: [t for t in info_texts(p, start) if "no name" in t]),
                        p.stdout()[start:][-1500:])
        self.assertTrue(p.alive())

    def test_a_listed_name_that_does_not_decode_opens_and_saves_its_own_file(self):
        """The Latin-1 bytes of "ñandú_p" under a UTF-8 locale, listed as
        \\xf1and\\xfa: taken from the list that very file opens (its curve
        comes back in a save under another name), and taken from the list
        of Save model as, that file is saved over. No file named with the
        escape appears."""
        raw = b"\xf1and\xfa_p"
        _, (cx, cy) = self.row_for(UTF8, raw)
        self.open_listed_and_copy(cx, cy)
        enn = os.path.join(os.fsencode(self.models()), raw + b".enn")
        written = os.stat(enn).st_mtime_ns
        self.menu("f", "s")
        window = wait_until(lambda: self.dialog("Save model as..."))
        self.assertIsNotNone(window, "no save dialog")
        time.sleep(0.6)
        rows, _ = self.rows(window)
        self.x("mousemove", *map(str, rows[0]), "click", "1")  # \xf1and\xfa sorts first
        time.sleep(0.5)
        self.x("click", "1")
        time.sleep(0.5)
        self.answer("y")
        self.assertTrue(wait_until(lambda: os.stat(enn).st_mtime_ns != written),
                        f"{self.model_files()}\n" + self.p.stdout()[-1500:])
        self.assertEqual(self.model_files(), sorted([b"copy_p.dyn", b"copy_p.enn", raw + b".dyn",
                                                     raw + b".enn"]))
        self.assertTrue(self.p.alive(), self.p.stderr())


if __name__ == "__main__":
    unittest.main()
