"""Chat.respond against the Eliza chatbot of Debian's libchatbot-eliza-perl.

A whole-process comparison: each side starts its interpreter, builds its bot and answers the
same 100,000 inputs (sentences of real prose), and the wall time of the process is measured.
"""

from __future__ import annotations

import os
import subprocess
import sys
import tempfile
import time

from common import Row, wordnet_glosses

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
N = 100_000

OURS = r"""
import sys
from morvane._velkor import Chat
pairs = [
    (r"(?i)\bI need (.*)", ["Why do you need that?", "Would it really help you?"]),
    (r"(?i)\bwhy don'?t you\b", ["Do you really think I don't?", "Perhaps eventually I will."]),
    (r"(?i)\bwhy can'?t I\b", ["Do you think you should be able to?", "What would you do?"]),
    (r"(?i)\bI can'?t\b", ["How do you know you can't?", "Perhaps you could if you tried."]),
    (r"(?i)\bI am\b", ["Did you come to me because you are?", "How long have you been?"]),
    (r"(?i)\bare you\b", ["Why does it matter whether I am?", "Perhaps you believe I am."]),
    (r"(?i)\bwhat\b", ["Why do you ask?", "What do you think?", "What comes to mind?"]),
    (r"(?i)\bhow\b", ["How do you suppose?", "Perhaps you can answer that yourself."]),
    (r"(?i)\bbecause\b", ["Is that the real reason?", "What other reasons come to mind?"]),
    (r"(?i)\bsorry\b", ["There is no need to apologise.", "What feelings do you have?"]),
    (r"(?i)\bhello\b|\bhi\b", ["Hello. How are you feeling today?", "Hi there."]),
    (r"(?i)\bI think\b", ["Do you doubt it?", "Do you really think so?"]),
    (r"(?i)\bfriend", ["Tell me more about your friends.", "Why bring up friends?"]),
    (r"(?i)\byes\b", ["You seem quite sure.", "I see."]),
    (r"(?i)\bno\b", ["Why not?", "You are being a bit negative."]),
    (r"(?i)\bcomputer", ["Are you talking about me?", "Do machines worry you?"]),
    (r"(?i)\bis it\b", ["Do you think it is?", "Perhaps it is."]),
    (r"(?i)\bcan you\b", ["What makes you think I can't?", "Perhaps I can."]),
    (r"(?i)\bcan I\b", ["Perhaps you don't want to.", "Do you want to be able to?"]),
    (r"(?i)\byou are\b", ["Why do you think I am?", "Does it please you to think so?"]),
    (r"(?i)\bI don'?t\b", ["Don't you really?", "Why don't you?"]),
    (r"(?i)\bI feel\b", ["Tell me more about these feelings.", "Do you often feel that?"]),
    (r"(?i)\bI have\b", ["Why do you tell me that?", "Now that you have it, what next?"]),
    (r"(?i)\bI would\b", ["Could you explain why?", "Why would you?"]),
    (r"(?i)\bis there\b", ["Do you think there is?", "It's likely that there is."]),
    (r"(?i)\bmy\b", ["I see.", "Why do you say that?", "When you say that, how do you feel?"]),
    (r"(?i)\byou\b", ["We should be discussing you, not me.", "Why do you say that?"]),
    (r"(?i)\bmother\b|\bfather\b|\bfamily\b", ["Tell me more about your family."]),
    (r"(?i)\bchild", ["Did you have close friends as a child?", "Tell me about childhood."]),
    (r"\?$", ["Why do you ask that?", "What do you think?"]),
    (r"(?i)\bquit\b", ["Thank you for talking to me.", "Goodbye."]),
    (r".", ["Please tell me more.", "Let's change focus a bit.", "I see.", "Very interesting."]),
]
chat = Chat(pairs)
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
n = int(sys.argv[2])
respond = chat.respond
total = sum(len(respond(lines[i % len(lines)])) for i in range(n))
print(total)
"""

PERL = r"""
use strict; use warnings; use Chatbot::Eliza;
my $bot = Chatbot::Eliza->new;
open(my $f, '<:encoding(UTF-8)', $ARGV[0]) or die;
my @lines = <$f>; chomp @lines;
my $n = $ARGV[1]; my $total = 0;
for my $i (0 .. $n - 1) { $total += length($bot->transform($lines[$i % @lines])); }
print "$total\n";
"""


def timed(cmd, env=None) -> float:
    t0 = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, env=env)
    return time.perf_counter() - t0


def run() -> list[Row]:
    if subprocess.run(["perl", "-MChatbot::Eliza", "-e", "1"], capture_output=True).returncode:
        raise RuntimeError("libchatbot-eliza-perl is not installed (make bench installs it)")
    with tempfile.TemporaryDirectory() as tmp:
        inputs = os.path.join(tmp, "inputs.txt")
        with open(inputs, "w", encoding="utf-8") as f:
            f.write("\n".join(wordnet_glosses().splitlines()[:5000]))
        ours_py = os.path.join(tmp, "ours.py")
        with open(ours_py, "w") as f:
            f.write(OURS)
        eliza_pl = os.path.join(tmp, "eliza.pl")
        with open(eliza_pl, "w") as f:
            f.write(PERL)
        env = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "python"))
        ours, peer = [], []
        for _ in range(3):
            ours.append(timed([sys.executable, ours_py, inputs, str(N)], env))
            peer.append(timed(["perl", eliza_pl, inputs, str(N)]))
    return [Row(f"Chat.respond x {N:,} vs Chatbot::Eliza transform x {N:,} (whole process)",
                sorted(ours)[1], sorted(peer)[1], "<= 0.05x")]
