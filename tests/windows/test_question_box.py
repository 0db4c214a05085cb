"""The close question as Windows shows it: an ownerless message box with Yes and No, where
No is the default, answered from the keyboard on the virtual display."""

from __future__ import annotations

import os
import subprocess

import pytest

from conftest import Wine, WindowsBuild, answer_question
from zelvarion_testing import gui


@pytest.mark.parametrize("key, answer", [("Return", b"No"), ("y", b"Yes")])
def test_close_question_is_answered(wine: Wine, windows_build: WindowsBuild, key: str,
                                    answer: bytes):
    if "DISPLAY" not in os.environ:
        pytest.fail("the question box needs a display: run under tests/run-with-display",
                    pytrace=False)
    process = subprocess.Popen(["wine", str(windows_build.question_box)], env=wine.environment,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        answer_question(key, timeout=60.0)
        stdout, stderr = process.communicate(timeout=30)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    assert stdout == answer, stderr
