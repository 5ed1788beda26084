# Tests of the Harbour binding.
