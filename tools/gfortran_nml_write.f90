! Writes the namelist groups of tests/namelist/nml_gfortran_test.cpp to
! standard output; tools/gen_nml_write.py stores the text as the fixture.
program gfortran_nml_write
  implicit none
  type inner
    integer :: v(2)
  end type
  type mid
    real(8) :: w
    type(inner) :: u(2)
  end type
  type outer
    type(mid) :: m
    integer :: k
  end type
  integer(1) :: i1 = -5
  integer(2) :: i2 = 300
  integer(4) :: i4 = 3
  integer(8) :: i8 = -9000000000_8
  integer :: ia(4) = [1, 1, 1, 2]
  integer :: m2(2, 3)
  logical :: l = .true., la(3) = [.true., .false., .false.]
  logical(1) :: l1 = .false.
  character(5) :: s = "it's "
  character(3) :: sa(2) = ['ab ', 'c"d']
  real :: r4 = 2.5
  real(8) :: d8 = -0.125d0, ra(3) = [1d0, 1d0, 0.5d0], sp(3), z
  complex :: c = (1.0, -2.0)
  complex(8) :: cz = (0.25d0, 4d0)
  type(outer) :: o(2)
  integer :: i, j
  namelist /ints/ i1, i2, i4, i8, ia, m2
  namelist /logs/ l, la, l1
  namelist /chars/ s, sa
  namelist /reals/ r4, d8, ra, sp, c, cz
  namelist /dt/ o, i4
  m2 = reshape([1, 2, 3, 3, 3, 6], [2, 3])
  z = 0
  sp = [z / z, 1 / z, -1 / z]
  do i = 1, 2
    o(i)%m%w = i - 0.5d0
    o(i)%k = 99 + i
    do j = 1, 2
      o(i)%m%u(j)%v = [1000 * i + 10 * j + 1, 1000 * i + 10 * j + 2]
    end do
  end do
  write (*, nml=ints)
  write (*, nml=logs)
  write (*, nml=chars, delim='apostrophe')
  write (*, nml=chars, delim='quote')
  write (*, nml=chars, delim='none')
  write (*, nml=reals)
  write (*, nml=dt)
end program
