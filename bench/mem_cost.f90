! The memory statements mem_bench times in the library, as gfortran runs
! them: mem_cost N MODE.  Mode 0 only builds the source (the bench takes its
! time off the other modes); 1: N times ALLOCATE and DEALLOCATE of a rank-1
! REAL(8) array of 100; 2: N times b = a and DEALLOCATE (b) for 10**5
! elements with two allocatable components.
program mem_cost
  implicit none
  type t
    real(8), allocatable :: x(:)
    integer, allocatable :: k(:)
  end type
  integer(8) :: n, i, j
  integer :: mode
  character(len=64) :: arg
  real(8), allocatable :: r(:)
  type(t), allocatable :: a(:), b(:)
  real(8) :: acc
  call get_command_argument(1, arg)
  read (arg, *) n
  call get_command_argument(2, arg)
  read (arg, *) mode
  acc = 0
  if (mode == 1) then
    do i = 1, n
      allocate (r(100))
      r(1) = i
      acc = acc + r(1)
      deallocate (r)
    end do
  else
    allocate (a(100000))
    do j = 1, 100000
      allocate (a(j)%x(4), a(j)%k(2))
      a(j)%x = j
      a(j)%k = 1
    end do
    if (mode == 2) then
      do i = 1, n
        b = a
        acc = acc + b(i)%x(1)
        deallocate (b)
      end do
    end if
  end if
  if (acc < 0) print *, acc
end program mem_cost
