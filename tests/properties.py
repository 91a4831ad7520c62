"""How deep the kit's property tests and the guide's samples search.

They draw whole reports, streams and pickles, where a couple of hundred
examples reach the edges the strategies draw on purpose; the profile's full
depth (10,000 under "ci") is meant for the differential fuzz of single calls
and would cost minutes here. Kept apart from helpers, which child
interpreters import before the module: importing hypothesis imports the
module too, through the package's hypothesis entry point.
"""

from hypothesis import settings

PROPERTY = settings(max_examples=min(settings.default.max_examples, 200))
